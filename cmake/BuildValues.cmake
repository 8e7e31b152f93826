# The values the program is built with, for the main project and the fuzzer alike.
set(QUELMARIN_VERSION 1.0.0.0)
set(QUELMARIN_PUBLISHER_HOST "www.morlaven.com" CACHE STRING
    "Host of the publisher's web site: the update link and the About tab")
# Reverse-DNS id of the publisher: desktop entry, metadata and the Wayland app id.
set(QUELMARIN_APP_ID "com.morlaven.Quelmarin")
