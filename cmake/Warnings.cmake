# Warnings applied to every target of the project (not to packaged sources
# compiled into it, which add their own flags). clang (used for the fuzz
# targets) spells the local shadowing warning differently.
add_library(tarnix_warnings INTERFACE)
target_compile_options(tarnix_warnings INTERFACE
  -Wall -Wextra
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>
  -Wnon-virtual-dtor -Wno-missing-field-initializers
  # GCC 12 reports std::string's own inlined copies as overlapping at -O2/-O3
  # (a known false positive in the library headers).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${TARNIX_WERROR}>:-Werror>)
