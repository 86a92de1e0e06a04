// Script functions of the online services: steam, steamlb, steamws, discord;
// and the native callbacks that hand Steam events to the script functions kept
// in reserved globals.
#include <span>
#include <string>
#include <string_view>

#include "talvo/core/log.h"
#include "talvo/core/script.h"
#include "talvo/core/script_api.h"
#include "talvo/online/discord.h"
#include "talvo/online/steam.h"

namespace {

// Connects Lua scripts to the Steam and Discord layers. Each script function takes an action name
// as its first argument; the three Steam ones look it up in a table through run_action, while
// discord compares it directly. The chosen code converts the Lua arguments, calls the service and
// returns how many results it pushed. Events travel the other way: an action keeps the script's
// function in a reserved global and registers a native callback, which later calls that global
// through scr_callback.
constexpr char kOverlayGlobal[] = "___steamoverlay_foo";
constexpr char kItemGlobal[] = "__steamws_new";
constexpr char kInstallGlobal[] = "__steamws_install";

void cb_steam_overlay(bool shown) {
    // The lambda pushes the arguments for the script function and returns how many there are.
    scr_callback(kOverlayGlobal, [&](lua_State* L) {
        lua_pushboolean(L, shown);
        return 1;
    });
}

void cb_steamws_item(uint64_t item_id) {
    scr_callback(kItemGlobal, [&](lua_State* L) {
        // Passed as text because a number held as a double is exact only up to 2^53:
        // 9007199254740993 would become 9007199254740992.
        scr_push_text(L, std::to_string(item_id));
        return 1;
    });
}

void cb_steamws_install() {
    scr_callback(kInstallGlobal, [](lua_State*) { return 0; });
}

// Ids cross the script boundary as decimal text; a text holding no number
// ends the script call.
uint64_t arg_item_id(lua_State* L, int index) {
    const std::string text = scr_to_string(L, index);
    uint64_t id = 0;
    // luaL_error does not return, so callers only ever get a parsed id.
    if (!conv_text_u64(text, &id)) luaL_error(L, "'%s' is not a valid workshop item id.", text.c_str());
    return id;
}

int64_t arg_discord_id(lua_State* L, int index) {
    const std::string text = scr_to_string(L, index);
    int64_t id = 0;
    // Same contract as arg_item_id, but the id is signed.
    if (!conv_text_i64(text, &id)) luaL_error(L, "'%s' is not a valid Discord id.", text.c_str());
    return id;
}

int push_bool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

int push_integer(lua_State* L, int64_t value) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    return 1;
}

// One action of a script function that takes its action as the first argument.
struct Action {
    std::string_view name;
    // Returns the number of results left on the Lua stack, which the script function passes on to
    // Lua.
    int (*run)(lua_State* L);
};

// Runs the named action and gives its result count; -1 when there is none.
int run_action(lua_State* L, std::span<const Action> actions, std::string_view name) {
    // Names must match exactly. A miss cannot be reported as 0, because actions such as
    // "set_achievement" return 0 for success without results.
    for (const Action& action : actions)
        if (action.name == name) return action.run(L);
    return -1;
}

// steam(action, ...)

constexpr Action kSteamActions[] = {
    {"init", [](lua_State* L) { return push_bool(L, stm_init(arg_count(L) > 1 ? arg_u32_low(L, 2) : 0)); }},
    {"time", [](lua_State* L) { return push_integer(L, stm_server_time()); }},
    {"username",
     [](lua_State* L) {
         scr_push_text(L, stm_user_name());
         return 1;
     }},
    {"set_achievement",
     [](lua_State* L) {
         stm_set_achievement(scr_to_string(L, 2));
         return 0;
     }},
    {"get_achievement", [](lua_State* L) { return push_bool(L, stm_get_achievement(scr_to_string(L, 2))); }},
    {"clear_achievement",
     [](lua_State* L) {
         stm_clear_achievement(scr_to_string(L, 2));
         return 0;
     }},
    {"set_stat_int",
     [](lua_State* L) {
         stm_set_stat_int(scr_to_string(L, 2), arg_trunc_i32(L, 3));
         return 0;
     }},
    {"set_stat_float",
     [](lua_State* L) {
         stm_set_stat_float(scr_to_string(L, 2), conv_to_f32(arg_num(L, 3)));
         return 0;
     }},
    {"get_stat_int", [](lua_State* L) { return push_integer(L, stm_get_stat_int(scr_to_string(L, 2))); }},
    {"get_stat_float",
     [](lua_State* L) {
         lua_pushnumber(L, static_cast<lua_Number>(stm_get_stat_float(scr_to_string(L, 2))));
         return 1;
     }},
    {"detect_overlay",
     [](lua_State* L) {
         // The function is kept before the native callback is registered, so an event finds it in
         // place. When nothing was kept, null is registered instead.
         stm_set_overlay_callback(scr_keep_function(L, 2, kOverlayGlobal) ? cb_steam_overlay : nullptr);
         return 0;
     }},
};

int api_steam(lua_State* L) {
    // A call without arguments asks whether Steam is initialized.
    if (arg_count(L) == 0) return push_bool(L, stm_is_initialized());
    const std::string action = scr_to_string(L, 1);
    const int results = run_action(L, kSteamActions, action);
    if (results >= 0) return results;
    log_warn("'" + action + "' is not a known steam API action.");
    // An unknown action gives the script no result, only the warning.
    return 0;
}

// steamlb(action, name, ...)

int push_entries(lua_State* L, const std::vector<LeaderboardEntry>& rows) {
    // Presized for the rows; each row table is presized for its four fields.
    lua_createtable(L, static_cast<int>(rows.size()), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        lua_createtable(L, 0, 4);
        scr_push_text(L, rows[i].name);
        // The value just pushed is on top and the row table below it at -2; lua_setfield pops the
        // value, leaving the row on top for the next field.
        lua_setfield(L, -2, "username");
        lua_pushinteger(L, rows[i].score);
        lua_setfield(L, -2, "score");
        lua_pushinteger(L, rows[i].rank);
        lua_setfield(L, -2, "rank");
        lua_pushboolean(L, rows[i].you);
        lua_setfield(L, -2, "you");
        // Lua lists start at 1, so row 0 is stored at index 1. This pops the row and leaves the
        // outer table on top as the result.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

constexpr Action kLeaderboardActions[] = {
    {"init",
     [](lua_State* L) {
         // The argument count includes the action: "init" with just a name has 2 and only looks
         // the board up, while a third argument selects the call that may create it.
         if (arg_count(L) < 3)
             stm_find_leaderboard(scr_to_string(L, 2));
         else
             stm_find_or_create_leaderboard(scr_to_string(L, 2), scr_to_string(L, 3), arg_bool(L, 4));
         return 0;
     }},
    {"size", [](lua_State* L) { return push_integer(L, stm_leaderboard_size(scr_to_string(L, 2))); }},
    {"rank",
     [](lua_State* L) {
         const int32_t rank = stm_leaderboard_rank(scr_to_string(L, 2));
         // A negative rank becomes no result at all, so the script never sees it as a number.
         return rank < 0 ? 0 : push_integer(L, rank);
     }},
    {"ready", [](lua_State* L) { return push_bool(L, stm_leaderboard_ready(scr_to_string(L, 2))); }},
    {"submit",
     [](lua_State* L) {
         stm_upload_score(scr_to_string(L, 2), arg_trunc_i32(L, 3));
         return 0;
     }},
    {"request",
     [](lua_State* L) {
         return push_integer(L, stm_download_entries(scr_to_string(L, 2), scr_to_string(L, 3), arg_trunc_i32(L, 4),
                                                     arg_trunc_i32(L, 5)));
     }},
    {"retrieve",
     [](lua_State* L) {
         const auto rows = stm_take_entries(arg_u32_low(L, 2));
         // No rows object means no result, whereas an empty list still gives an empty table, so a
         // script can tell the two apart.
         return rows ? push_entries(L, *rows) : 0;
     }},
};

int api_steamlb(lua_State* L) {
    const std::string action = scr_to_string(L, 1);
    const int results = run_action(L, kLeaderboardActions, action);
    if (results >= 0) return results;
    log_warn("'" + action + "' is not a valid parameter for steamlb.");
    return 0;
}

// steamws(action, ...)

constexpr Action kWorkshopActions[] = {
    {"new",
     [](lua_State* L) {
         // "new" and "update" keep their function under the same global, since both report through
         // cb_steamws_item.
         const StmItemCallback callback = scr_keep_function(L, 6, kItemGlobal) ? cb_steamws_item : nullptr;
         stm_new_item(scr_to_string(L, 2), scr_to_string(L, 3), scr_to_string(L, 4), scr_to_string(L, 5), callback);
         return 0;
     }},
    {"update",
     [](lua_State* L) {
         // Parsed first: a malformed id ends the call before the kept function is touched or an
         // update begins.
         const uint64_t id = arg_item_id(L, 2);
         const StmItemCallback callback = scr_keep_function(L, 7, kItemGlobal) ? cb_steamws_item : nullptr;
         stm_update_item(id, scr_to_string(L, 3), scr_to_string(L, 4), scr_to_string(L, 5), scr_to_string(L, 6),
                         callback);
         return 0;
     }},
    {"subbed",
     [](lua_State* L) {
         scr_push_text_list(L, stm_installed_items());
         return 1;
     }},
    {"updating", [](lua_State* L) { return push_bool(L, stm_is_uploading()); }},
    {"downloading", [](lua_State* L) { return push_bool(L, stm_is_downloading()); }},
    {"on_install",
     [](lua_State* L) {
         stm_set_install_callback(scr_keep_function(L, 2, kInstallGlobal) ? cb_steamws_install : nullptr);
         return 0;
     }},
    {"error",
     [](lua_State* L) {
         scr_push_text(L, stm_take_error());
         return 1;
     }},
};

int api_steamws(lua_State* L) {
    const int results = run_action(L, kWorkshopActions, scr_to_string(L, 1));
    // An unknown action returns nothing and, unlike in steam and steamlb, logs no warning.
    return results < 0 ? 0 : results;
}

// discord(action, ...)

struct ActivityKey {
    std::string_view key;
    // Receives the field's value already converted to text, whatever its Lua type.
    void (*set)(const std::string& value);
};

// Adding an activity field takes only a new row here. "start" ignores its value, so its mere
// presence sets the start time.
constexpr ActivityKey kActivityKeys[] = {
    {"type", dsc_set_type},
    {"name", dsc_set_name},
    {"details", dsc_set_details},
    {"state", dsc_set_state},
    {"appid", [](const std::string& value) {
         int64_t id = 0;
         // Stays silent on a bad number because set_activity has already raised the error for it.
         if (conv_text_i64(value, &id)) dsc_set_app_id(id);
     }},
    {"largeimg", dsc_set_large_image},
    {"largetxt", dsc_set_large_text},
    {"smallimg", dsc_set_small_image},
    {"smalltxt", dsc_set_small_text},
    {"start", [](const std::string&) { dsc_set_start_now(); }},
};

// Calls visit(key, value index) for every field of the table at the index.
template <typename Visit>
void for_each_field(lua_State* L, int table, Visit visit) {
    // A nil key makes lua_next begin the traversal. The table index must be absolute, as a
    // negative one would shift with this push.
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        // The value goes out as an absolute index, which stays right even if visit pushes
        // something. Visit must leave the stack as it found it.
        visit(scr_to_string(L, -2), lua_gettop(L));
        // Drops the value but keeps the key, which lua_next needs to find the following field. At
        // the end lua_next pops the key itself, so the stack is balanced.
        lua_pop(L, 1);
    }
}

void set_activity(lua_State* L) {
    // A malformed application id ends the call before anything is set.
    for_each_field(L, 2, [&](const std::string& key, int value) {
        // Called only for the error it raises; the id itself is discarded and read again in the
        // second pass.
        if (key == "appid") arg_discord_id(L, value);
    });
    // Lua gives fields in no fixed order, so no setter may count on another having run before it.
    for_each_field(L, 2, [&](const std::string& key, int value) {
        bool known = false;
        for (const ActivityKey& row : kActivityKeys) {
            if (row.key != key) continue;
            row.set(scr_to_string(L, value));
            known = true;
        }
        // An unknown key is only warned about, and the remaining fields are still applied.
        if (!known) log_warn("'" + key + "' is not a known parameter for Discord activity.");
        dsc_update_activity();
    });
}

int api_discord(lua_State* L) {
    const int n = arg_count(L);
    if (n == 0) return push_bool(L, dsc_is_initialized());
    const std::string action = scr_to_string(L, 1);
    if (action == "init") {
        const int64_t id = arg_discord_id(L, 2);
        // With just the action and the id the flag defaults to false, and argument 3 is not read.
        return push_bool(L, dsc_init(id, n == 2 ? false : arg_bool(L, 3)));
    }
    if (action == "activity") {
        // Checked here because set_activity walks argument 2 with lua_next, which requires a
        // table.
        if (lua_istable(L, 2))
            set_activity(L);
        else
            log_warn("discord activity modifier should be a table.");
        return 0;
    }
    log_warn("'" + action + "' is not a known discord API action.");
    return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"steam", api_steam},
    {"steamws", api_steamws},
    {"steamlb", api_steamlb},
    {"discord", api_discord},
};

}  // namespace

// The table has static storage, so it can be referred to for the whole run.
ApiFunctions api_functions_online() { return kFunctions; }
