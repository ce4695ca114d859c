# The windows' look: the compiled-in tree under ":/VeltServer/" (pictures drawn at
# build time by our own generator, the style sheet), the skin files and the
# translations beside the program.
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)

set(desk_art_out "${CMAKE_CURRENT_BINARY_DIR}/veltserver")
file(GLOB desk_art_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/art/*.cpp"
     "${CMAKE_CURRENT_SOURCE_DIR}/resources/art/*.h")
add_executable(beamdesk_art ${desk_art_sources})
set_target_properties(beamdesk_art PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
target_link_libraries(beamdesk_art PRIVATE Qt5::Gui)
# The generator runs during the build: no sanitizer, also in sanitizer builds.
hlx_build_tool(beamdesk_art)

add_custom_command(
  OUTPUT "${desk_art_out}/veltserver.qrc"
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:beamdesk_art> "${desk_art_out}" "${CMAKE_CURRENT_SOURCE_DIR}/resources/style.qss"
  DEPENDS beamdesk_art "${CMAKE_CURRENT_SOURCE_DIR}/resources/style.qss"
  COMMENT "Drawing the desk program's pictures"
  VERBATIM)
add_custom_command(
  OUTPUT "${desk_art_out}/qrc_veltserver.cpp"
  COMMAND Qt5::rcc --name veltserver --output "${desk_art_out}/qrc_veltserver.cpp" "${desk_art_out}/veltserver.qrc"
  DEPENDS "${desk_art_out}/veltserver.qrc" "${CMAKE_CURRENT_SOURCE_DIR}/resources/style.qss"
  WORKING_DIRECTORY "${desk_art_out}"
  VERBATIM)
set_source_files_properties("${desk_art_out}/qrc_veltserver.cpp" PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
target_sources(desk_core PRIVATE "${desk_art_out}/qrc_veltserver.cpp")
target_compile_definitions(desk_core PRIVATE BEAMDESK_HAS_RESOURCES)

# Skins beside the program: <program folder>/Skins/default/<objectName>.skn.
file(GLOB desk_skin_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Skins/default/*.skn")
set(desk_skin_outputs "")
foreach(skin ${desk_skin_files})
  get_filename_component(skin_name "${skin}" NAME)
  set(out "${CMAKE_BINARY_DIR}/bin/Skins/default/${skin_name}")
  add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${skin}" "${out}"
                     DEPENDS "${skin}" VERBATIM)
  list(APPEND desk_skin_outputs "${out}")
endforeach()

# Translations beside the program: translations/veltserver_<lang>.qm. Japanese and
# Korean have no wording of their own yet: their files hold the English wording (with
# room left where a page places a picture by language), so no window shows a bare key.
set(desk_ts_dir "${CMAKE_CURRENT_SOURCE_DIR}/translations")
set(desk_qm_dir "${CMAKE_BINARY_DIR}/bin/translations")
set(desk_qm_outputs "")
foreach(pair "en:en" "zh:zh" "ja:ja" "ko:ko")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 lang)
  list(GET pair 1 source)
  set(out "${desk_qm_dir}/veltserver_${lang}.qm")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${desk_qm_dir}"
    COMMAND Qt5::lrelease -silent "${desk_ts_dir}/veltserver_${source}.ts" -qm "${out}"
    DEPENDS "${desk_ts_dir}/veltserver_${source}.ts"
    VERBATIM)
  list(APPEND desk_qm_outputs "${out}")
endforeach()

add_custom_target(beamdesk_files ALL DEPENDS ${desk_skin_outputs} ${desk_qm_outputs})
add_dependencies(desk_core beamdesk_files)
