# The GPU passes run on the CPU over the platform's textures with its colour kernel.
target_link_libraries(hlxplugin_core PUBLIC plat_gpu)
# The conversion and resampling loops are per eye per frame: let the compiler vectorise them fully.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/gpu/PixelSampling.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gpu/HLXFoveatedScaling.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gpu/MeshRasterizer.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
