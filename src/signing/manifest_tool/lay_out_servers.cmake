# Lays out the servers folder: links (copies where a link fails) of this
# build's host service and command-line tool under their shipped names,
# then the signed manifest of what the folder holds. Run by the
# korvale_servers step with FOLDER, SERVER, CLI, ARCH, SIGNER, SEED, KID,
# VERSION and STAMP set.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(CREATE_LINK ${SERVER} ${FOLDER}/korvale-server-${ARCH}-unknown-linux-musl COPY_ON_ERROR)
file(CREATE_LINK ${CLI} ${FOLDER}/korvale-${ARCH}-unknown-linux-musl COPY_ON_ERROR)
if(SEED STREQUAL "")
  # Without a key the folder has no manifest, and a desktop refuses to
  # install these servers anywhere.
  message(WARNING "no signing key: ${FOLDER} has no manifest.sig")
else()
  execute_process(COMMAND ${SIGNER} ${FOLDER} ${SEED} ${KID} ${VERSION} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "signing the servers' manifest failed")
  endif()
endif()
file(TOUCH ${STAMP})
