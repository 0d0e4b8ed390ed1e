# Runs at install time, where CMAKE_INSTALL_PREFIX is this install's prefix,
# whether configured or given to `cmake --install --prefix`. Writes the
# desktop entry with the absolute paths of the executable and the icon that
# this install puts in place. A staging folder (DESTDIR) never shows in the
# entry: file(INSTALL) adds it to the destination only.

# An install folder as install(TARGETS/FILES) take it: a relative folder is
# below the prefix.
function(qvl_install_folder folder out)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The absolute path of a file this install puts in place; a relative prefix
# is taken from the folder `cmake --install` runs in, as the install does.
function(qvl_installed_path folder name out)
  qvl_install_folder("${folder}" folder)
  get_filename_component(path "${folder}/${name}" ABSOLUTE)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A string value of the entry: backslash and control characters escaped.
function(qvl_entry_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Exec's program: quoted when it holds a character the Exec syntax reserves,
# '%' doubled so that it is not read as a field code.
function(qvl_entry_program path out)
  if(path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" path "${path}")
    set(path "\"${path}\"")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  qvl_entry_string("${path}" path)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

qvl_installed_path("${QVL_INSTALL_BINDIR}" quorvalen-launcher executable)
qvl_installed_path("${QVL_INSTALL_DATADIR}" "pixmaps/${QVL_IDENTIFIER}.png" icon)
qvl_entry_program("${executable}" QVL_DESKTOP_EXEC)
qvl_entry_string("${icon}" QVL_DESKTOP_ICON)

file(READ "${QVL_DESKTOP_TEMPLATE}" template)
string(CONFIGURE "${template}" entry @ONLY)
set(written "${QVL_DESKTOP_SCRATCH}/${QVL_IDENTIFIER}.desktop")
# Removed first: an earlier install by another user (root) may own it.
file(REMOVE "${written}")
file(WRITE "${written}" "${entry}")
qvl_install_folder("${QVL_INSTALL_DATADIR}/applications" applications)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${written}")
