# The mouse feeder reads the PC's mouse and keyboard through the platform's input provider.
target_link_libraries(hlxplugin_core PUBLIC plat_input)
