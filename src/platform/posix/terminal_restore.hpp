#pragma once

// What the run changes on the terminal and in the process's signal dispositions, kept where a
// signal handler can reach it, so that every way out of the run puts it back: the normal end,
// SIGTERM, SIGHUP and the fatal signals (restored, then the default action), and SIGTSTP
// (restored, stopped, and set up again on SIGCONT).

namespace vornik::platform::posix::terminal_restore {

// Whether standard input is a terminal; its settings are read once and kept for the restore.
bool input_is_terminal();

// For the run: SIGINT and SIGQUIT ignored, so that a break key never ends it. When standard
// input is a terminal, also signal keys and echo off (Ctrl-C neither interrupts nor echoes, keys
// typed during the run do not disturb the display) and the restoring handlers in.
void enter_run_settings();
// For reading one key: non-canonical, one byte at a time, no flow-control keys.
void enter_key_settings();
void leave_key_settings();

// SIGPIPE ignored from the first write to a pipe on, so that a closed pipe is a write failure.
void ignore_sigpipe();

// The display is written with autowrap off inside a batch; while such a batch is being written,
// a handler must switch autowrap back on before the process goes.
void display_batch_begins(int fd);
void display_batch_ends();

// Puts back the terminal settings and every disposition the run changed.
void restore();

}  // namespace vornik::platform::posix::terminal_restore
