# SteamVR integration: SteamVR's files and tools, processes, graphics driver, firewall.
target_link_libraries(desk_core PUBLIC plat_system)
