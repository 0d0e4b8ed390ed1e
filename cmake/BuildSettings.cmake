# Build settings come from one file, config/build_settings.json, which the page
# build reads as well: the host's URL allow-list and the page's addresses can
# never disagree.
set(QVL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(QVL_SETTINGS_JSON ${CMAKE_SOURCE_DIR}/config/build_settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QVL_SETTINGS_JSON})
file(READ ${QVL_SETTINGS_JSON} _settings)

string(JSON QVL_IDENTIFIER GET "${_settings}" identifier)
string(JSON QVL_AUTHORS GET "${_settings}" authors)
string(JSON QVL_HARDWARE_ID GET "${_settings}" hardwareId)
foreach(_key backendBaseUrl accountPageUrl communityLinkUrl fallbackSkinUrl fontServiceUrl)
  string(JSON _value GET "${_settings}" profiles ${QVL_BUILD_PROFILE} ${_key})
  set(QVL_SETTING_${_key} "${_value}")
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/config/build_settings.h.in ${QVL_GENERATED_DIR}/build_settings.h @ONLY)
add_custom_target(qvl_build_settings DEPENDS ${QVL_GENERATED_DIR}/build_settings.h)
