// The parent project's own program, which its own test runs.
int main() {
  return 0;
}
