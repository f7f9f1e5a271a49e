# Builds the extension for one module style from the shared body:
#   cmake -DSTYLE=modules|imports -DSOURCE=<this folder> -DOUTPUT=<folder>
#         -DUUID=<uuid> -DEXTENSION_VERSION=<n> -P build.cmake
# "modules" serves GNOME 45 and later, "imports" GNOME 43 and 44.
if(STYLE STREQUAL "modules")
  set(SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\"")
elseif(STYLE STREQUAL "imports")
  set(SHELL_VERSIONS "\"43\", \"44\"")
else()
  message(FATAL_ERROR "STYLE must be modules or imports, not '${STYLE}'")
endif()
file(READ ${SOURCE}/${STYLE}.prologue.js prologue)
file(READ ${SOURCE}/core.js core)
file(READ ${SOURCE}/${STYLE}.epilogue.js epilogue)
file(MAKE_DIRECTORY ${OUTPUT})
file(WRITE ${OUTPUT}/extension.js.new "${prologue}${core}${epilogue}")
file(COPY_FILE ${OUTPUT}/extension.js.new ${OUTPUT}/extension.js ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}/extension.js.new)
configure_file(${SOURCE}/metadata.json.in ${OUTPUT}/metadata.json @ONLY)
