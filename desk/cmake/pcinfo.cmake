# The PC check reads the PC's properties through the platform layer.
target_link_libraries(desk_core PUBLIC plat_pcinfo)
