# The plug-in object works on the platform's CPU graphics device.
target_link_libraries(hlxplugin_core PUBLIC plat_gpu)
