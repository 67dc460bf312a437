// Page calls as the web view delivers them, on the headless backend, with the
// client's own application description (its real access table) and the
// shell's real plug-ins.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/open_new_window.hpp"
#include "config/client_description.hpp"
#include "shell/app_core.hpp"
#include "shell/page_bridge.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/testing/fake_backend.hpp"

namespace ovra {
namespace {

using shell::Json;
using shell::testing::FakeApp;

constexpr const char* kProductPage = "https://app.getovra.com/inbox?x=1#y";

// `extend` may add plug-ins or put another command handler in place.
FakeApp client_app(const std::function<void(shell::AppBuilder&)>& extend = {}) {
    // Builds the client's real description from an empty asset table; the ternary reads error()
    // only when the build failed, so a passing run never touches the error side.
    auto description = config::build_app_description(shell::AssetTable{});
    EXPECT_TRUE(description) << (description ? "" : description.error());
    shell::AppBuilder builder = shell::new_app_builder();
    // The shell's opener, notification and dialog plug-ins are added before the client's handler
    // is set, so an extend callback, which runs last, can replace that handler or add plug-ins
    // after them.
    builder.add_plugin(shell::opener_plugin(shell::OpenerOptions{.link_click_script = true}));
    builder.add_plugin(shell::notification_plugin());
    builder.add_plugin(shell::dialog_plugin());
    builder.set_command_handler(handle_command);
    if (extend) extend(builder);
    // FakeApp::build takes both the builder and the description by move.
    auto app = FakeApp::build(std::move(builder), std::move(description).value());
    EXPECT_TRUE(app) << (app ? "" : app.error().debug());
    return std::move(app).value();
}

// Each test gets a fresh app with two windows, and replies collects every reply from every
// delivery in arrival order, including replies that settle after deliver returns.
class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both labels show the same site, so any difference in what they are granted comes from
        // the window label alone.
        for (const char* label : {"main", "window-1"}) {
            ASSERT_TRUE(shell::build_window(shell::new_window_builder(
                app.handle(), label, url::parse_url("https://app.getovra.com/").value())));
        }
    }

    // Delivers one message as the backend does; returns every reply so far.
    void deliver(const std::string& message, const std::string& label = "main",
                 const std::string& page = kProductPage) {
        // The page address passed here is what the backend reports for the caller; the message
        // text carries none of it. Each reply string is parsed and appended, whenever it arrives.
        app.backend().window(label)->callbacks.page_message(
            page, message, [this](std::string r) { replies.push_back(Json::parse(r)); });
    }
    // One call that must be answered at once; returns {ok, value}.
    std::pair<bool, Json> call(const std::string& command, const Json& payload = Json::object(),
                               const std::string& label = "main",
                               const std::string& page = kProductPage) {
        // The count is taken first so that only this call's reply is checked; a command that
        // settles later, such as a dialog, fails the size check.
        const std::size_t before = replies.size();
        // The fixed id 9 must come back in the reply, which shows the reply belongs to this
        // request.
        deliver(Json{{"id", 9}, {"cmd", command}, {"payload", payload}}.dump(), label, page);
        EXPECT_EQ(replies.size(), before + 1) << command;
        // Returns {false, null} when the count is off, so back() is never read as if it were this
        // call's reply.
        if (replies.size() != before + 1) return {false, Json()};
        const Json& r = replies.back();
        EXPECT_EQ(r["id"], 9);
        return {r["ok"].get<bool>(), r["value"]};
    }

    // Member initialisers run before SetUp, so SetUp builds its windows on this app.
    FakeApp app = client_app();
    std::vector<Json> replies;
};

// The exact pair the bridge returns for a denied command: ok false and a text naming the full
// command, prefix included. A granted but unhandled command instead names only the part after the
// bar, as the cases below show.
std::pair<bool, Json> refused(const std::string& command) {
    return {false, Json("Command " + command + " not allowed by ACL")};
}

// The cases cover a granted call, a call from a deep subdomain, two granted but unhandled
// commands, commands the table leaves out, a wrongly cased prefix, the second window, the bare
// domain, plain http, a host that only begins with the product host, and a page with no address.
TEST_F(BridgeTest, EveryCallPassesTheAccessTestWithTheShellsOwnCallerData) {
    struct Case {
        const char* label;
        const char* page;
        const char* command;
        std::pair<bool, Json> expected;
    } cases[] = {
        {"main", kProductPage, "plugin:notification|is_permission_granted", {true, true}},
        {"main",
         "https://deep.sub.getovra.com/",
         "plugin:notification|request_permission",
         {true, "granted"}},
        // Granted, but nobody carries it out.
        {"main", kProductPage, "plugin:window|inner_size", {false, "Command inner_size not found"}},
        {"main",
         kProductPage,
         "plugin:notification|get_active",
         {false, "Command get_active not found"}},
        {"main", kProductPage, "plugin:window|start_dragging",
         refused("plugin:window|start_dragging")},
        {"main", kProductPage, "plugin:dialog|confirm", refused("plugin:dialog|confirm")},
        {"main", kProductPage, "plugin:opener|open_path", refused("plugin:opener|open_path")},
        {"main", kProductPage, "Plugin:notification|is_permission_granted",
         refused("Plugin:notification|is_permission_granted")},
        {"window-1", kProductPage, "plugin:notification|is_permission_granted",
         refused("plugin:notification|is_permission_granted")},
        {"window-1", kProductPage, "open_new_window", refused("open_new_window")},
        {"main", "https://getovra.com/", "open_new_window", refused("open_new_window")},
        {"main", "http://app.getovra.com/", "open_new_window", refused("open_new_window")},
        {"main", "https://app.getovra.com.evil.example/", "plugin:notification|notify",
         refused("plugin:notification|notify")},
        // No document has committed yet: no address, no grant.
        {"main", "", "plugin:notification|is_permission_granted",
         refused("plugin:notification|is_permission_granted")},
    };
    // Every case sends an empty payload; only the label and page differ, and both come from the
    // backend side of the call.
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, Json::object(), c.label, c.page), c.expected)
            << c.label << " " << c.page << " " << c.command;
    }
    // A refused call never reaches the command.
    EXPECT_TRUE(app.backend().notifications.empty());
    // No open_new_window case was allowed, so only the two windows from SetUp exist.
    EXPECT_EQ(app.backend().windows.size(), 2u);
}

// The message names the main window and the product page in its own fields, but the backend
// delivers it from window-1 on a foreign page, and the refusal shows that only the backend's
// caller data is checked.
TEST_F(BridgeTest, WhatTheMessageSaysAboutItsCallerCountsForNothing) {
    deliver(R"({"id":1,"cmd":"plugin:notification|is_permission_granted","payload":{},)"
            R"("window":"main","url":"https://app.getovra.com/","label":"main"})",
            "window-1", "https://evil.example/");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["value"],
              "Command plugin:notification|is_permission_granted not allowed by ACL");
}

// Each bad message must get exactly one error reply that echoes whatever id could be read, or null
// when none could.
TEST_F(BridgeTest, MalformedOrOversizedMessagesGetAnErrorReplyThatNamesTheirCall) {
    using shell::page_bridge::kMalformedCall;
    using shell::page_bridge::kOversizedCall;
    // Far more open brackets than any nesting limit. The same string is used unclosed for the
    // truncated case and closed for the too-deep case.
    const std::string nested_deep(400000, '[');
    // The url value alone is kMaxMessageBytes bytes long, so the whole message is valid JSON and
    // still over the limit.
    const std::string huge_url = R"({"id":12,"cmd":"open_new_window","payload":{"url":")" +
                                 std::string(shell::page_bridge::kMaxMessageBytes, 'a') + "\"}}";
    // Over the limit in UTF-8 bytes, though the page counted fewer UTF-16 units.
    std::string wide_url = R"({"id":13,"cmd":"open_new_window","payload":{"url":")";
    // Each three-byte UTF-8 sequence is one UTF-16 unit. With a limit of 300, 101 of them make 303
    // bytes from only 101 units, so a length counted in UTF-16 units would still pass.
    for (std::size_t i = 0; i < shell::page_bridge::kMaxMessageBytes / 3 + 1; ++i)
        wide_url += "\xE2\x82\xAC";
    wide_url += "\"}}";
    // A reply id of null means no usable id was read. The id-not-a-number case shows that an
    // object id is echoed as it was sent.
    const struct {
        const char* why;
        std::string message;
        Json id;  // the id the reply must carry
        const char* value;
    } cases[] = {
        {"empty", "", nullptr, kMalformedCall},
        {"null", "null", nullptr, kMalformedCall},
        {"array", "[]", nullptr, kMalformedCall},
        {"a string", R"("open_new_window")", nullptr, kMalformedCall},
        {"no id", R"({"cmd":"open_new_window","payload":{"url":"https://app.getovra.com/"}})",
         nullptr, kMalformedCall},
        {"no command", R"({"id":1})", 1, kMalformedCall},
        {"command not a string", R"({"id":2,"cmd":7})", 2, kMalformedCall},
        {"id not a number", R"({"id":{},"cmd":"open_new_window"})", Json::object(), kMalformedCall},
        {"not UTF-8", "{\"id\":3,\"cmd\":\"open_new_window\",\"payload\":{\"url\":\"\xff\xfe\"}}",
         3, kMalformedCall},
        {"a lone surrogate", R"({"id":4,"cmd":"open_new_window","payload":{"url":"\ud800"}})", 4,
         kMalformedCall},
        {"truncated", R"({"id":5,"cmd":"open_new_window","payload":)" + nested_deep, 5,
         kMalformedCall},
        {"deeper than the limit",
         R"({"id":6,"cmd":"open_new_window","payload":)" + nested_deep +
             std::string(nested_deep.size(), ']') + "}",
         6, kMalformedCall},
        {"an id the page side never writes", R"({"id":0012,"cmd":7})", nullptr, kMalformedCall},
        {"well-formed but past the limit", huge_url, 12, kOversizedCall},
        {"past the limit in bytes only", wide_url, 13, kOversizedCall},
    };
    // Replies are cleared for each case so that exactly one reply is counted per message.
    for (const auto& c : cases) {
        replies.clear();
        deliver(c.message);
        ASSERT_EQ(replies.size(), 1u) << c.why;
        EXPECT_EQ(replies[0], (Json{{"id", c.id}, {"ok", false}, {"value", c.value}})) << c.why;
    }
    // Ordinary depth goes through to the command.
    replies.clear();
    // A hundred arrays plus the request and payload objects make 102 levels, which is under the
    // limit. The reply is open_new_window's own type error, which shows the message was parsed and
    // dispatched.
    deliver(R"({"id":1,"cmd":"open_new_window","payload":{"url":)" + std::string(100, '[') +
            std::string(100, ']') + "}}");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["value"],
              "invalid args `url` for command `open_new_window`: invalid "
              "type: sequence, expected a string");
    // None of the messages above created a window or opened an address.
    EXPECT_EQ(app.backend().windows.size(), 2u);
    EXPECT_TRUE(app.backend().opened_uris.empty());

    // The limit counts every level, the request object's own included: at exactly the limit
    // the call reaches the command, one level more is refused before it is read.
    using shell::page_bridge::kMaxNesting;
    // The request object and the payload object are two levels, so depth minus two arrays gives
    // the requested total. For example, depth 5 gives three arrays inside the payload's url.
    const auto at_depth = [](int depth) {
        const std::size_t arrays = static_cast<std::size_t>(depth - 2);  // inside request, payload
        return R"({"id":7,"cmd":"open_new_window","payload":{"url":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}}";
    };
    // At kMaxNesting the call reaches the command and fails on the argument type. One level more
    // gets the malformed reply, yet that reply still carries id 7.
    const std::pair<int, Json> boundary[] = {
        {kMaxNesting,
         "invalid args `url` for command `open_new_window`: invalid type: sequence, expected a "
         "string"},
        {kMaxNesting + 1, kMalformedCall},
    };
    for (const auto& [depth, value] : boundary) {
        replies.clear();
        deliver(at_depth(depth));
        ASSERT_EQ(replies.size(), 1u) << depth;
        EXPECT_EQ(replies[0], (Json{{"id", 7}, {"ok", false}, {"value", value}})) << depth;
    }
}

// open_url admits addresses by the opener's scope, not by the host rule that gates page calls, so
// a foreign host, plain http, mailto and tel all open.
TEST_F(BridgeTest, OpenerOpensOnlyAddressesOfItsScopeWithoutTheHostRule) {
    const std::vector<std::string> admitted = {"https://evil.example/page?q=1#f",
                                               "http://app.getovra.com/",
                                               "mailto:someone@example.com", "tel:+5511999999999"};
    for (const auto& address : admitted) {
        EXPECT_EQ(call("plugin:opener|open_url", {{"url", address}}), std::make_pair(true, Json()))
            << address;
    }
    // The recorded list matches the admitted one exactly and in the same order, so each address
    // was passed on unchanged.
    EXPECT_EQ(app.backend().opened_uris, admitted);

    // The page's own text never reaches the system: a line break in it is gone.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://evil.example/a\nb"}}),
              std::make_pair(true, Json()));
    // The stored entry shows the address is rebuilt from its parsed form: the line break between a
    // and b disappears and the call does not fail.
    EXPECT_EQ(app.backend().opened_uris.back(), "https://evil.example/ab");

    // Other schemes, a relative path and an empty string are refused with a text that echoes the
    // address as the page gave it.
    for (const std::string address : {"file:///etc/passwd", "javascript:alert(1)",
                                      "ftp://files.example/", "ovratest:x", "/relative", ""}) {
        EXPECT_EQ(call("plugin:opener|open_url", {{"url", address}}),
                  std::make_pair(false, Json("Not allowed to open url " + address)))
            << address;
    }
    // A non-string url fails while the arguments are decoded, before any scope check. The error
    // names the bare command, open_url.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", 5}}),
              std::make_pair(false, Json("invalid args `url` for command `open_url`: invalid "
                                         "type: integer `5`, expected a string")));
    // Only the four admitted addresses and the one with the line break were opened.
    EXPECT_EQ(app.backend().opened_uris.size(), admitted.size() + 1);
}

// notify resolves with null once the backend has recorded the notification. A missing body is
// stored as an empty string, and an extra icon field does not cause an error.
TEST_F(BridgeTest, NotifySendsTitleAndBodyAndSettlesWhenTheDesktopHasIt) {
    EXPECT_EQ(call("plugin:notification|notify",
                   {{"options", {{"title", "t"}, {"body", "b"}, {"icon", "i.png"}}}}),
              std::make_pair(true, Json()));
    EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "only"}}}}),
              std::make_pair(true, Json()));
    ASSERT_EQ(app.backend().notifications.size(), 2u);
    EXPECT_EQ(app.backend().notifications[0].title, "t");
    EXPECT_EQ(app.backend().notifications[0].body, "b");
    EXPECT_EQ(app.backend().notifications[1].body, "");

    // Each bad payload fails with a text that names the options argument. A missing key, a wrong
    // type, a missing title and a NUL in either title or body each have their own wording.
    const struct {
        Json payload;
        const char* error;
    } bad[] = {
        {Json::object(),
         "invalid args `options` for command `notify`: command notify missing required key "
         "options"},
        {{{"options", "t"}},
         "invalid args `options` for command `notify`: invalid type: string \"t\", expected a map"},
        {{{"options", {{"body", "b"}}}},
         "invalid args `options` for command `notify`: missing or invalid field `title`, expected "
         "a string"},
        // A NUL would cut the text short on the desktop: refused, never shortened.
        {{{"options", {{"title", std::string("a\0b", 3)}}}},
         "invalid args `options` for command `notify`: field `title` holds a NUL character or "
         "invalid UTF-8"},
        {{{"options", {{"title", "t"}, {"body", std::string("b\0", 2)}}}},
         "invalid args `options` for command `notify`: field `body` holds a NUL character or "
         "invalid UTF-8"},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(call("plugin:notification|notify", c.payload),
                  std::make_pair(false, Json(c.error)))
            << c.payload;
    }
    // When the backend fails, its error text becomes the reply value unchanged, and no
    // notification is recorded.
    app.backend().fail_notifications("no notification service");
    EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "t"}}}}),
              std::make_pair(false, Json("no notification service")));
    EXPECT_EQ(app.backend().notifications.size(), 2u);
}

// A dialog message gets no reply while its dialog is open. The first answer settles the call and
// later answers are ignored, and a dialog destroyed without any answer settles with ok false.
TEST_F(BridgeTest, AlertShowsAnOwnerlessDialogAndTheCallSettlesOnceWhenItCloses) {
    deliver(R"({"id":1,"cmd":"plugin:dialog|message","payload":{"message":"x"}})");
    deliver(R"({"id":2,"cmd":"plugin:dialog|message","payload":{"message":"y"}})");
    EXPECT_TRUE(replies.empty());  // both dialogs are open; nothing waits on them
    ASSERT_EQ(app.backend().dialogs.size(), 2u);
    // The title is the shell's fixed text, not taken from the payload, and no cancel label is set.
    EXPECT_EQ(app.backend().dialogs[0].request.title, "Ovra");
    EXPECT_EQ(app.backend().dialogs[0].request.message, "x");
    EXPECT_EQ(app.backend().dialogs[0].request.cancel_label, "");

    // The second done on the same dialog adds no reply. The value is null even though the answer
    // was true.
    app.backend().dialogs[0].done(true);
    app.backend().dialogs[0].done(false);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
    // A dialog that goes away without an answer still settles its call.
    app.backend().dialogs.pop_back();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1]["id"], 2);
    EXPECT_EQ(replies[1]["ok"], false);
}

// The payload's label names window-1, but the toggle is recorded for main, the caller's own window
// as the backend reports it.
TEST_F(BridgeTest, ToggleMaximizeActsOnTheCallersOwnWindow) {
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize", {{"label", "window-1"}}),
              std::make_pair(true, Json()));
    EXPECT_EQ(app.backend().toggled_maximize, (std::vector<std::string>{"main"}));
}

// --- the access decision travels with the call ------------------------------------

// Stands in for the updater plug-in (granted, and without a scope entry) and
// keeps the access data that each call brought along.
class AccessRecorder : public shell::Plugin {
  public:
    // Holds a reference, so the vector must outlive the plug-in; the test declares it outside the
    // app's scope.
    explicit AccessRecorder(std::vector<shell::CallAccess>& seen) : seen_(seen) {}
    // The name "updater" routes every "plugin:updater|…" call here.
    std::string_view name() const override { return "updater"; }
    // Records the call's access data, resolves with null and returns true to claim the call,
    // whatever the command name is.
    bool handle_command(std::string_view, shell::CommandInvocation& call) override {
        seen_.push_back(call.access());
        call.resolve(nullptr);
        return true;
    }

  private:
    std::vector<shell::CallAccess>& seen_;
};

// Checks which grants each call carries and in what order, the plug-in scope each call carries,
// the refusal path, and that the access data keeps the table alive after the app is gone.
TEST(AccessDecisionTest, TheCommandGetsTheFittingGrantsInTableOrderAndOutlivesTheApp) {
    std::vector<shell::CallAccess> seen;
    // A weak observer of the access table, so the test can tell whether a CallAccess alone keeps
    // the table alive.
    std::weak_ptr<const shell::acl::AccessTable> table_alive;
    {
        FakeApp app = client_app([&seen](shell::AppBuilder& builder) {
            builder.add_plugin(std::make_unique<AccessRecorder>(seen));
            // Records the access data and then passes the call on to the client's own handler.
            builder.set_command_handler([&seen](shell::CommandInvocation& call) {
                seen.push_back(call.access());
                return handle_command(call);
            });
        });
        ASSERT_TRUE(shell::build_window(shell::new_window_builder(
            app.handle(), "main", url::parse_url("https://app.getovra.com/").value())));
        // Expected grants are compared by address, so the CallAccess must point into this very
        // table and not into copies of it.
        const auto& table = *app.handle().description().access_table;
        table_alive = app.handle().description().access_table;
        // Grant 0 admits local pages, 1 the product's host, 2 any subdomain.
        const struct {
            const char* page;
            const char* command;
            std::vector<std::size_t> grants;
        } cases[] = {
            {kProductPage, "open_new_window", {1, 2}},
            {"https://deep.sub.getovra.com/", "open_new_window", {2}},
            {kProductPage, "plugin:updater|check", {1, 2}},
            {"https://x.getovra.com/", "plugin:updater|download", {2}},
        };
        // Each case delivers straight to main's page callback with a relative url argument and
        // expects exactly one successful null reply.
        for (const auto& c : cases) {
            seen.clear();
            std::vector<std::pair<bool, Json>> answers;
            app.backend().window("main")->callbacks.page_message(
                c.page, Json{{"id", 1}, {"cmd", c.command}, {"payload", {{"url", "/x"}}}}.dump(),
                [&answers](std::string r) {
                    const Json reply = Json::parse(r);
                    answers.emplace_back(reply["ok"].get<bool>(), reply["value"]);
                });
            EXPECT_EQ(answers, (std::vector<std::pair<bool, Json>>{{true, nullptr}})) << c.command;
            ASSERT_EQ(seen.size(), 1u) << c.page << " " << c.command;
            std::vector<const shell::acl::CommandGrant*> expected;
            // Builds the pointers from the command's grant list at the case's indices. For the
            // product page these are grants 1 and 2, in that order, because grant 0 admits only
            // local pages.
            for (std::size_t i : c.grants) expected.push_back(&table.allowed.at(c.command)[i]);
            EXPECT_EQ(seen[0].grants(), expected) << c.page << " " << c.command;
            // Neither the updater nor open_new_window has a plug-in scope entry, so no scope
            // travels with the call.
            EXPECT_EQ(seen[0].plugin_scope(), nullptr) << c.command;
        }

        // The opener's call brings the opener's entry along.
        const shell::CallAccess opener =
            app.core().decide({"main", kProductPage}, "plugin:opener|open_url");
        EXPECT_TRUE(opener.allowed());
        EXPECT_EQ(opener.plugin_scope(), &table.plugin_scopes.at("opener"));

        // A refused call reaches no command and fails with the refusal text alone.
        seen.clear();
        // window-1 does not exist yet, so decide works from the label alone. The window is built
        // afterwards so that a real delivery can show the same refusal.
        const shell::CallAccess refused =
            app.core().decide({"window-1", kProductPage}, "plugin:updater|check");
        EXPECT_FALSE(refused.allowed());
        EXPECT_TRUE(refused.grants().empty());
        EXPECT_EQ(refused.refusal(), "Command plugin:updater|check not allowed by ACL");
        ASSERT_TRUE(shell::build_window(shell::new_window_builder(
            app.handle(), "window-1", url::parse_url("https://app.getovra.com/").value())));
        std::vector<Json> replies;
        app.backend()
            .window("window-1")
            ->callbacks.page_message(
                kProductPage, R"({"id":2,"cmd":"plugin:updater|check","payload":{}})",
                [&replies](std::string r) { replies.push_back(Json::parse(r)); });
        EXPECT_EQ(
            replies,
            (std::vector<Json>{{{"id", 2},
                                {"ok", false},
                                {"value", "Command plugin:updater|check not allowed by ACL"}}}));
        // Neither the recorder nor the wrapped handler ran for the refused call.
        EXPECT_TRUE(seen.empty());
        // This CallAccess is the only holder left once the app's scope ends.
        seen.push_back(app.core().decide({"main", kProductPage}, "open_new_window"));
    }
    // The access data keeps the table it points into.
    ASSERT_FALSE(table_alive.expired());
    ASSERT_EQ(seen.back().grants().size(), 2u);
    EXPECT_EQ(std::get<shell::acl::RemotePage>(seen.back().grants()[1]->caller).origin.text,
              "https://*.getovra.com/*");
    // Clearing the vector drops the last holder, so the table is freed.
    seen.clear();
    EXPECT_TRUE(table_alive.expired());
}

// Each case installs its own access gate, so the scope checked by the opener is the one inside the
// CallAccess.
TEST(AccessDecisionTest, TheOpenerOpensWhatTheScopeOfItsDecisionAdmits) {
    // A table of the client's form for the one command, with the opener's
    // scope narrowed to https (or absent): what the opener allows follows the
    // scope that came with the call, not the description's.
    auto table_with = [](std::vector<Json> allow) {
        // One grant admits open_url from the product host's pages in the main window only. The
        // opener gets a scope entry only when allow is non-empty.
        shell::acl::GrantMap allowed;
        shell::acl::CommandGrant grant;
        grant.caller = shell::acl::RemotePage{
            shell::acl::compile_origin_pattern("https://app.getovra.com/*").value()};
        grant.window_patterns.push_back(shell::acl::compile_label_pattern("main").value());
        allowed["plugin:opener|open_url"].push_back(std::move(grant));
        std::map<std::string, shell::acl::PluginScope> scopes;
        if (!allow.empty()) scopes["opener"].allow = std::move(allow);
        return shell::acl::new_access_table({}, std::move(allowed), {}, {}, std::move(scopes),
                                            false);
    };
    const struct {
        const char* why;
        std::shared_ptr<const shell::acl::AccessTable> table;
        const char* address;
        bool opens;
    } cases[] = {
        {"in the narrowed scope", table_with({{{"url", "https://*"}}}), "https://evil.example/",
         true},
        {"in the description's scope only", table_with({{{"url", "https://*"}}}),
         "mailto:someone@example.com", false},
        {"no scope entry", table_with({}), "https://evil.example/", false},
    };
    // A fresh app per case keeps the count of opened addresses per case.
    for (const auto& c : cases) {
        FakeApp app = client_app();
        ASSERT_TRUE(shell::build_window(shell::new_window_builder(
            app.handle(), "main", url::parse_url("https://app.getovra.com/").value())));
        // The replacement gate builds every CallAccess from the case's own table, so the opener
        // finds that table's scope rather than the description's.
        app.core().access_gate() = [table = c.table](const shell::CallerInfo& caller,
                                                     const std::string& command) {
            return shell::CallAccess(
                table,
                shell::acl::check_access(*table, command, caller.window_label, caller.window_label,
                                         shell::acl::RemoteCaller{caller.url}));
        };
        std::vector<Json> replies;
        app.backend().window("main")->callbacks.page_message(
            kProductPage,
            Json{{"id", 1}, {"cmd", "plugin:opener|open_url"}, {"payload", {{"url", c.address}}}}
                .dump(),
            [&replies](std::string r) { replies.push_back(Json::parse(r)); });
        // An address outside the table's scope gets the refusal that names the address.
        ASSERT_EQ(replies.size(), 1u) << c.why;
        EXPECT_EQ(replies[0]["ok"], c.opens) << c.why;
        if (!c.opens) {
            EXPECT_EQ(replies[0]["value"], std::string("Not allowed to open url ") + c.address)
                << c.why;
        }
        // Exactly one address is opened when the scope admits it, and none when it does not.
        EXPECT_EQ(app.backend().opened_uris.size(), c.opens ? 1u : 0u) << c.why;
    }
}

// --- open_new_window's argument errors ------------------------------------------

TEST(OpenNewWindowArguments, ArgumentErrorsUseTheShellsTexts) {
    // No window is built here; the command is invoked directly, with the caller data set by hand.
    FakeApp app = client_app();
    // Every argument error shares this prefix, which names the url argument and the command.
    const std::string prefix = "invalid args `url` for command `open_new_window`: ";
    const std::string missing = prefix + "command open_new_window missing required key url";
    const struct {
        const char* what;
        shell::InvokePayload payload;
        std::string error;
    } cases[] = {
        {"null", Json{{"url", nullptr}}, prefix + "invalid type: null, expected a string"},
        {"integer", Json{{"url", 42}}, prefix + "invalid type: integer `42`, expected a string"},
        {"negative", Json{{"url", -1}}, prefix + "invalid type: integer `-1`, expected a string"},
        {"float", Json{{"url", 1.5}},
         prefix + "invalid type: floating point `1.5`, expected a string"},
        {"object", Json{{"url", {{"href", "x"}}}}, prefix + "invalid type: map, expected a string"},
        {"array", Json{{"url", {"https://app.getovra.com/"}}},
         prefix + "invalid type: sequence, expected a string"},
        {"bool", Json{{"url", true}}, prefix + "invalid type: boolean `true`, expected a string"},
        {"missing key", Json{{"href", "https://app.getovra.com/"}}, missing},
        {"args not an object", Json::array({"https://app.getovra.com/"}), missing},
        {"args a string", Json("https://app.getovra.com/"), missing},
        {"no args", Json(nullptr), missing},
        {"bytes payload", std::vector<std::uint8_t>{'h', 't'},
         prefix + "command open_new_window expected a value for key url but the IPC call used a "
                  "bytes payload"},
    };
    // A non-object argument, a null argument and a missing key all give the same missing-key text.
    // A bytes payload gets its own text.
    for (const auto& c : cases) {
        std::vector<std::pair<bool, Json>> answers;
        {
            // The braces end the invocation before the answers are read, so a reply given at any
            // point up to its destruction is counted, and there must be exactly one.
            shell::CommandInvocation call(
                app.handle(), "open_new_window", c.payload, shell::CallerInfo{"main", kProductPage},
                [&answers](bool ok, Json value) { answers.emplace_back(ok, std::move(value)); });
            // handle_command claims the call even when its arguments are bad; the failure comes
            // only through the reply.
            EXPECT_TRUE(handle_command(call)) << c.what;
        }
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0], std::make_pair(false, Json(c.error))) << c.what;
    }
    // No argument error created a window or opened an address.
    EXPECT_TRUE(app.backend().windows.empty());
    EXPECT_TRUE(app.backend().opened_uris.empty());
}

}  // namespace
}  // namespace ovra
