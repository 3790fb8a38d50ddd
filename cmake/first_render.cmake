# Makes the first render's modules one module, so that the first render costs the
# browser one request for its script in place of one per module:
#   first_render_module(<source dir> <entry> <text var> <modules var>)
# gives the entry and every module it imports statically (its imports' imports
# included), each after the modules it imports, with their imports of one another
# taken out, and the list of those modules ("values.js;...;app.js").
#
# The modules stay as they are, each one tested on its own; the shell maps each
# module's address to the one module, so that a module loaded later shares its
# instances. That asks of the modules: a static import starts a line with
# "import {" and names a module of the page as "./<name>.js"; names are imported
# as they are exported (no "as", no "import * as", no "export ... from"); and no
# two of the modules declare the same name at their top (the browser would refuse
# the module; tests/page/first_render_module.test.mjs checks the page's).

# The modules that `text` imports statically, in the order it names them.
function(_first_render_imports text out)
  string(REGEX MATCHALL "(^|\n)import [^;]*from \"\\./[a-z0-9_]+\\.js\"" statements "${text}")
  set(names "")
  foreach(statement IN LISTS statements)
    if(NOT statement MATCHES "^\n?import {")
      message(FATAL_ERROR "first render: only \"import { ... }\" is supported: ${statement}")
    endif()
    if(statement MATCHES "[{,][ \n]*[A-Za-z0-9_$]+[ \n]+as[ \n]")
      message(FATAL_ERROR "first render: an import renames a name: ${statement}")
    endif()
    string(REGEX REPLACE ".*from \"\\./([a-z0-9_]+\\.js)\"$" "\\1" name "${statement}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(_first_render_visit dir name)
  get_property(done GLOBAL PROPERTY _first_render_done)
  list(FIND done "${name}" at)
  if(at GREATER -1)
    return()
  endif()
  get_property(path GLOBAL PROPERTY _first_render_path)
  list(FIND path "${name}" at)
  if(at GREATER -1)
    message(FATAL_ERROR "first render: ${name} reaches itself through its imports")
  endif()
  set_property(GLOBAL APPEND PROPERTY _first_render_path "${name}")
  if(NOT EXISTS "${dir}/${name}")
    message(FATAL_ERROR "first render: no module ${name} in ${dir}")
  endif()
  file(READ "${dir}/${name}" text)
  _first_render_imports("${text}" imports)
  foreach(next IN LISTS imports)
    _first_render_visit("${dir}" "${next}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY _first_render_done "${name}")
endfunction()

function(first_render_module dir entry text_out modules_out)
  set_property(GLOBAL PROPERTY _first_render_done "")
  set_property(GLOBAL PROPERTY _first_render_path "")
  _first_render_visit("${dir}" "${entry}")
  get_property(modules GLOBAL PROPERTY _first_render_done)
  set(joined "")
  foreach(name IN LISTS modules)
    file(READ "${dir}/${name}" text)
    # Each import ends with its semicolon and maybe a comment on its line.
    string(REGEX REPLACE "(^|\n)import {[^;]*} from \"\\./[a-z0-9_]+\\.js\"; *(//[^\n]*)?" "\\1"
                         text "${text}")
    string(APPEND joined "// ${name}\n${text}")
    if(NOT joined MATCHES "\n$")
      string(APPEND joined "\n")
    endif()
  endforeach()
  set(${text_out} "${joined}" PARENT_SCOPE)
  set(${modules_out} "${modules}" PARENT_SCOPE)
endfunction()

# Run alone, it writes the one module of ENTRY in SOURCE_DIR to OUTPUT:
#   cmake -DSOURCE_DIR=<dir> -DENTRY=<name.js> -DOUTPUT=<file> -P first_render.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  first_render_module("${SOURCE_DIR}" "${ENTRY}" text modules)
  file(WRITE "${OUTPUT}" "${text}")
endif()
