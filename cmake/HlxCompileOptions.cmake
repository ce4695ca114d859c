# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(HLX_WERROR)
  add_compile_options(-Werror)
endif()
if(HLX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Plug-in modules: loaded by name, so no "lib" prefix.
function(hlx_plugin_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
