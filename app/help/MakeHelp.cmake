# Turns the help source into the HTML help file.
#   cmake -DIN=<source> -DOUT=<html> -DVERSION=<x.y.z> -P MakeHelp.cmake
# Source markup, one element per line:
#   = Title          the page title (first line)
#   == Heading       a section; the contents list at the top links to it
#   - text           an item of a list
#   (blank line)     ends a paragraph or list
#   any other line   paragraph text
# @VERSION@ stands for the program's version.
cmake_minimum_required(VERSION 3.20)
file(READ "${IN}" text)
# Semicolons would split the list of lines: they travel as a marker.
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# Ends the open paragraph or list.
macro(close_block)
  if(state STREQUAL "p")
    string(APPEND body "</p>\n")
  elseif(state STREQUAL "ul")
    string(APPEND body "</ul>\n")
  endif()
  set(state none)
endmacro()

set(title "Help")
set(contents "")
set(body "")
set(state none)
set(n 0)
foreach(line IN LISTS lines)
  string(REPLACE "&" "&amp;" line "${line}")
  string(REPLACE "<" "&lt;" line "${line}")
  string(REPLACE ">" "&gt;" line "${line}")
  string(REPLACE "@SEMICOLON@" ";" line "${line}")
  string(REPLACE "@VERSION@" "${VERSION}" line "${line}")
  if(line MATCHES "^== (.*)$")
    set(heading "${CMAKE_MATCH_1}")
    math(EXPR n "${n} + 1")
    close_block()
    string(APPEND contents "<li><a href=\"#s${n}\">${heading}</a></li>\n")
    string(APPEND body "<h2 id=\"s${n}\">${heading}</h2>\n")
  elseif(line MATCHES "^= (.*)$")
    set(title "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^- (.*)$")
    if(state STREQUAL "p")
      string(APPEND body "</p>\n")
    endif()
    if(NOT state STREQUAL "ul")
      string(APPEND body "<ul>\n")
    endif()
    set(state ul)
    string(APPEND body "<li>${CMAKE_MATCH_1}</li>\n")
  elseif(line STREQUAL "")
    close_block()
  else()
    if(state STREQUAL "ul")
      string(APPEND body "</ul>\n")
      set(state none)
    endif()
    if(state STREQUAL "none")
      string(APPEND body "<p>")
      set(state p)
    else()
      string(APPEND body "\n")
    endif()
    string(APPEND body "${line}")
  endif()
endforeach()
close_block()

file(WRITE "${OUT}.tmp" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: sans-serif; max-width: 48em; margin: 1em auto; line-height: 1.4; }
h1, h2 { color: #1a3d6d; }
</style>
</head>
<body>
<h1>${title}</h1>
<h2>Contents</h2>
<ul>
${contents}</ul>
${body}</body>
</html>
")
file(RENAME "${OUT}.tmp" "${OUT}")
