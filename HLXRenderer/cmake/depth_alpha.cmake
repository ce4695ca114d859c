# The depth estimators and the alpha encoder work on the platform's CPU textures.
target_link_libraries(hlxplugin_core PUBLIC plat_gpu)
