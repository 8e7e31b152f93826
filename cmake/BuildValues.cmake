# The values the program is built with, for the main project and the fuzzer alike.
set(QUELMARIN_VERSION 1.0.0.0)
set(QUELMARIN_PUBLISHER_HOST "www.morlaven.com" CACHE STRING
    "Host of the publisher's web site: the update link and the About tab")
# Reverse-DNS id of the publisher: desktop entry, metadata and the Wayland app id.
set(QUELMARIN_APP_ID "com.morlaven.Quelmarin")
# The window's version is the text of its hidden field Edit_SoftVer, which the program reads
# at run time; the metadata, the man page, the changelog and the tests take it from the form.
set(form ${CMAKE_CURRENT_LIST_DIR}/../Unit1.ui)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${form})
file(READ ${form} form_text)
string(FIND "${form_text}" "name=\"Edit_SoftVer\"" at)
if(at GREATER_EQUAL 0)
    string(SUBSTRING "${form_text}" ${at} -1 form_text)
    string(FIND "${form_text}" "</widget>" end)
    string(SUBSTRING "${form_text}" 0 ${end} form_text)
endif()
if(at LESS 0 OR NOT form_text MATCHES "<property name=\"text\">[ \t\r\n]*<string>([^<]*)</string>")
    message(FATAL_ERROR "${form}: Edit_SoftVer holds no version")
endif()
set(QUELMARIN_WINDOW_VERSION "${CMAKE_MATCH_1}")
