# The texts of the items the shell integration writes, embedded into the core (see
# src/handoff/Template.h for the @NAME@ slots they hold).
include(${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake)
set(_templates ${CMAKE_CURRENT_LIST_DIR})
quillora_embed_texts(TARGET quillora_core HEADER handoff/TemplateTexts.h NAMESPACE quillora::templateTexts
  TEXTS
    printService ${_templates}/print-service.sh
    selectionScript ${_templates}/selection-script.sh
    nemoAction ${_templates}/nemo-action.in
    dolphinServiceMenu ${_templates}/dolphin-service-menu.in
    thunarSendTo ${_templates}/thunar-sendto.in
    fileManagerAction ${_templates}/file-manager-action.in
    desktopEntry ${_templates}/desktop-entry.in)
