# HLXPlugin.so: the exported C functions over the plug-in object.
add_library(HLXPlugin MODULE "${CMAKE_CURRENT_SOURCE_DIR}/module/HLXPluginExports.cpp")
hlx_plugin_module(HLXPlugin)
target_link_libraries(HLXPlugin PRIVATE hlxplugin_core)
# The static libraries inside stay private to the module: a host that links the same libraries
# must not share (or double-destroy) their state.
target_link_options(HLXPlugin PRIVATE -Wl,--exclude-libs,ALL)
# The plug-in loads the encoder plug-in from its own folder.
add_dependencies(HLXPlugin Framecast)
