# Writes INPUT as a C++ string constant qvl::shell::gtk::kBridgeScript into OUTPUT.
file(READ ${INPUT} _text)
set(_delim "qvljs")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace qvl::shell::gtk {\nextern const std::string_view kBridgeScript = R\"${_delim}(${_text})${_delim}\";\n}\n")
