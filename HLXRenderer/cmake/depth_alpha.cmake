# The depth estimators and the alpha encoder work on the platform's CPU textures.
target_link_libraries(hlxplugin_core PUBLIC plat_gpu)
# The alpha coder's block loops run over every block of both eyes each frame: let the compiler
# vectorise them fully.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/alpha/AlphaCoder.cpp PROPERTIES COMPILE_OPTIONS "-O3")
