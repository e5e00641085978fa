# The D-Bus interfaces the application exports, each in the introspection XML file beside this one,
# embedded into the backend that serves it.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake)
set(_interfaces ${CMAKE_CURRENT_LIST_DIR})
quillora_embed_texts(TARGET quillora_linux HEADER platform/linux/dbus/ApplicationInterfaces.h
  NAMESPACE quillora::dbusInterfaces
  TEXTS
    application ${_interfaces}/org.freedesktop.Application.xml
    print ${_interfaces}/de.orvik.quillora.Print1.xml)
quillora_embed_texts(TARGET quillora_gtk HEADER platform/linux/dbus/TrayInterfaces.h
  NAMESPACE quillora::dbusInterfaces
  TEXTS
    statusNotifierItem ${_interfaces}/org.kde.StatusNotifierItem.xml
    dbusmenu ${_interfaces}/com.canonical.dbusmenu.xml)
