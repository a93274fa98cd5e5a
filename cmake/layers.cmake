# The layers, held by the compiler. Headers are included as "layer/x.hpp" from one root, so an
# include folder of src/ itself would let any file reach any layer. Instead each library shows
# its own headers in a tree of its own under the build folder, a mirror of the source root that
# holds only them, and that tree is the library's include folder. A file then finds exactly the
# headers of its own library and of the libraries it links (CMake passes a PUBLIC link's folders
# on, as it passes the link on); any other include fails to compile.
#
# The trees are links to the sources, made at configure time: editing a header through a path a
# compiler printed edits the source, the compile commands resolve before anything is built
# (clang-tidy runs on a tree that was only configured), and a header put in a layer's list or
# taken out of it is in the tree at the next configure, which the edited list starts.

# vornik_include_tree(<target> <PUBLIC|PRIVATE|INTERFACE> <root> <header>...)
#   Gives <target> an include folder that holds the headers, each at its path below <root>.
function(vornik_include_tree target scope root)
  cmake_path(GET root FILENAME root_name)
  set(tree_name ${target})
  if(scope STREQUAL "PRIVATE")
    set(tree_name ${target}.private)
  endif()
  # Named after the root (.../src), so that a header read through it is still one of src/ to
  # clang-tidy's header filter.
  set(tree ${PROJECT_BINARY_DIR}/include/${tree_name}/${root_name})
  # Made anew at each configure, so that a header removed from the sources leaves no link.
  file(REMOVE_RECURSE ${tree})
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative ${root} ${header})
    if(relative MATCHES "^\\.\\./")
      message(FATAL_ERROR "${header} is not below ${root}")
    endif()
    cmake_path(GET relative PARENT_PATH folder)
    file(MAKE_DIRECTORY ${tree}/${folder})
    file(CREATE_LINK ${header} ${tree}/${relative} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      # A host without symbolic links gets a copy, which configure_file keeps current.
      configure_file(${header} ${tree}/${relative} COPYONLY)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${tree})
  # Debug information and __FILE__ name the header by its place in the sources, as they would
  # without the tree: the build folder leaves no trace in the objects. Longer prefixes win in
  # both compilers (clang takes the longest, GCC the last given, and this comes after the
  # directory's map of the source root).
  file(RELATIVE_PATH root_in_project ${PROJECT_SOURCE_DIR} ${root})
  target_compile_options(${target} ${scope} -ffile-prefix-map=${tree}=./${root_in_project})
endfunction()
