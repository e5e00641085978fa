// What PCManFM's context menu offers for the given files, asked of libfm's own action cache the way
// its menu module asks it: one line "action: NAME" each (libfm logs to the same output). With --launch NAME, the action of that name is
// started as a click in the menu starts it. A process of its own per question, since GLib reads the
// data folders once per process.
#include <gio/gio.h>
#include <libfm/fm-action.h>
#include <libfm/fm.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

FmFileInfo* infoFor(const char* path) {
    FmPath* fmPath = fm_path_new_for_path(path);
    FmFileInfo* info = fm_file_info_new_from_native_file(fmPath, path, nullptr);
    fm_path_unref(fmPath);
    return info;
}

// The cache reads its folders from the main loop.
void settle() {
    for (int round = 0; round < 50; ++round) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string launch;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--launch") == 0) {
        launch = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: libfm-actions [--launch NAME] FILE...\n");
        return 2;
    }
    if (!fm_init(nullptr)) return 1;
    FmFileInfoList* files = fm_file_info_list_new();
    for (int i = first; i < argc; ++i) {
        FmFileInfo* info = infoFor(argv[i]);
        if (!info) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        fm_file_info_list_push_tail_noref(files, info);
    }
    g_autofree char* folder = g_path_get_dirname(argv[first]);
    FmFileInfo* location = infoFor(folder);

    FmActionCache* cache = fm_action_cache_new();
    settle();
    FmActionMenu* menu = fm_action_get_for_context(cache, location, files);
    int status = launch.empty() ? 0 : 3;
    if (menu) {
        for (const GList* item = fm_action_menu_get_children(menu); item; item = item->next) {
            if (!G_IS_APP_INFO(item->data)) continue;
            GAppInfo* action = G_APP_INFO(item->data);
            const char* name = g_app_info_get_display_name(action);
            std::printf("action: %s\n", name);
            if (launch.empty() || launch != name) continue;
            GError* error = nullptr;
            status = g_app_info_launch(action, nullptr, nullptr, &error) ? 0 : 4;
            if (error) {
                std::fprintf(stderr, "%s\n", error->message);
                g_error_free(error);
            }
        }
        g_object_unref(menu);
    }
    g_object_unref(cache);
    fm_file_info_unref(location);
    fm_file_info_list_unref(files);
    fm_finalize();
    return status;
}
