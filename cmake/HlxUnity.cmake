# Unity builds: each target's sources are compiled HLX_UNITY_BATCH_SIZE at a time, as one unit
# that includes them, so the headers they share are parsed, and the inline and template code they
# share is compiled, once per batch rather than once per file. Set before any target exists; every
# target takes it from here.
#
# A source whose file-local names (anonymous namespace, static) clash with another's of the same
# target is compiled on its own: set SKIP_UNITY_BUILD_INCLUSION on it where the target is made,
# and say why.
if(HLX_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${HLX_UNITY_BATCH_SIZE})
  # Included into the batch's unit, a source is no longer the main file, so GCC takes a test's
  # fixture in an anonymous namespace for a header's type that other units could not share.
  # Each source is still in one unit only; the build without batches keeps the warning.
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>")
endif()
