#pragma once
#include <glib.h>
#include <string>
#include <utility>
#include <vector>

namespace quillora {

// What a panel's calls on the status item and on its exported menu (com.canonical.dbusmenu) carry.
// Any local process can make them, so their arguments are read here, apart from what the calls do.

struct MenuCall {
    enum class Kind { getLayout, getGroupProperties, getProperty, event, eventGroup, aboutToShow, aboutToShowGroup, unknown };
    Kind kind = Kind::unknown;
    int parent = 0;                  // GetLayout
    int depth = -1;                  // GetLayout
    std::vector<int> ids;            // the items named: one for GetProperty, Event and AboutToShow
    std::vector<std::string> names;  // the properties asked for; one for GetProperty
    std::vector<std::pair<int, std::string>> events;   // Event (one) and EventGroup: item and event
};

// `parameters` as the bus delivers them, typed by the introspection; a method this menu does not
// serve, or other types, give `unknown`.
MenuCall readMenuCall(const char* method, GVariant* parameters);

struct ItemCall {
    enum class Kind { activate, contextMenu, other };
    Kind kind = Kind::other;
    int x = 0;   // ContextMenu's point; 0, 0 when the panel gives none
    int y = 0;
};

ItemCall readItemCall(const char* method, GVariant* parameters);

} // namespace quillora
