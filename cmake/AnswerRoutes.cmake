# Writes the shell's table of answer routes (kAnswerRoutes) as a C++ header
# from the one declaration the page reads too (a JSON list of {command, path,
# args, type}, and `bytes` for a body that is not text). It runs when the
# build is configured, and again whenever the declaration changes; a route
# without one of its fields stops the build.

# `value` as the body of a C++ string literal.
function(zr_cpp_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(zr_write_answer_routes json header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${json})
  file(READ ${json} text)
  string(JSON count LENGTH "${text}")
  set(rows "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      foreach(field command path args type)
        string(JSON ${field} GET "${text}" ${i} ${field})
        zr_cpp_literal(${field} "${${field}}")
      endforeach()
      # A body is UTF-8 text, unless the route is declared as `bytes` (the
      # file's own bytes as they are).
      string(JSON bytes ERROR_VARIABLE no_bytes GET "${text}" ${i} bytes)
      if(no_bytes OR NOT bytes)
        string(APPEND type "; charset=utf-8")
        set(bytes false)
      else()
        set(bytes true)
      endif()
      string(APPEND rows "    AnswerRoute{\"${path}\", \"${command}\", \"${args}\", \"${type}\", ${bytes}},\n")
    endforeach()
  endif()
  file(CONFIGURE OUTPUT ${header} CONTENT [[
// Written by the build from desktop/ui/src/backend/answerRoutes.json, the one
// declaration of the answer routes that the page reads too: edit that file.
#pragma once

#include <array>

namespace zr {

// A path under the app scheme that answers a command: the command it runs
// with its fixed arguments (JSON text) and the body's type. Nothing of the URL
// reaches the command.
struct AnswerRoute {
    const char* path;
    const char* command;
    const char* args;
    const char* mime;
    bool bytes;  // the body is bytes as they are, not text
};

inline constexpr std::array<AnswerRoute, @count@> kAnswerRoutes{{
@rows@}};

}  // namespace zr
]] @ONLY)
endfunction()
