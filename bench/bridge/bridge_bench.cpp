// Round trip of one page call through the whole bridge (main world, bridge
// world, script message, access test against a table of the client's form,
// command handler, reply) beside a bare script-message reply in the same web
// view, timed by the page itself with performance.now().
//
//   Xvfb :98 & DISPLAY=:98 build/bench/bridge/bridge_bench [calls]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/acl/access_table.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/make_backend.hpp"
#include "shell/shell.hpp"
#include "url/percent_encoding.hpp"

namespace {

using ovra::shell::Json;

// Serves `page` for every request on a loopback port.
class OnePageServer {
  public:
    // Binds a loopback socket with port 0 (sin_port stays zero from the value-initialised addr),
    // so the kernel picks a free port, and getsockname reads it back. listen runs before the
    // constructor returns, so connections queue in the backlog of 16 even before the accept thread
    // starts.
    explicit OnePageServer(std::string page) : page_(std::move(page)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The detached thread uses this, so the server object has to outlive every page load; main
        // keeps it alive until _Exit. The loop ends only when accept fails.
        std::thread([this] {
            for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
                // One read is taken as the whole request and its text is ignored, so every path,
                // including reloads and /report, gets the same page.
                char buf[4096];
                (void)!read(client, buf, sizeof buf);
                // HTTP/1.0 with a Content-Length, and closing the socket ends the exchange.
                const std::string response =
                    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(page_.size()) + "\r\n\r\n" + page_;
                (void)!write(client, response.data(), response.size());
                close(client);
            }
        }).detach();
    }
    // Base of the window's address; it is the origin the loopback grant in main lets call ping.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::string page_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The page times two loops of awaited calls, one call in flight at a time, after 200 uncounted
// warm-up calls. It hands its figures back by navigating to /report?<encoded JSON>, which the
// navigation hook catches. ready() reloads every 100 ms until bareEcho exists, because that
// handler is registered only after the window is built, possibly after the first load.
std::string bench_page(int calls) {
    return R"(<script>
const calls = )" +
           std::to_string(calls) + R"(;
async function time(call) {
  for (let i = 0; i < 200; i++) await call();  // warm-up
  const start = performance.now();
  for (let i = 0; i < calls; i++) await call();
  return (performance.now() - start) * 1000 / calls;  // microseconds per call
}
async function run() {
  const bare = window.webkit.messageHandlers.bareEcho;
  const result = {
    bridge_us: await time(() => ScriptBridge.core.invoke('ping', {n: 1})),
    bare_us: await time(() => bare.postMessage('{"id":1,"cmd":"ping","payload":{"n":1}}')),
  };
  location.href = '/report?' + encodeURIComponent(JSON.stringify(result));
}
function ready() {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bareEcho) run();
  else setTimeout(() => location.reload(), 100);
}
addEventListener('load', ready);
</script>)";
}

// Baseline reply: echoes the message text back with no parsing, access test or command handler.
// The C string is freed once the JS string is made from it, and TRUE tells WebKit the reply is
// handled.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer) {
    gchar* text = jsc_value_to_string(value);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ovra::shell;
    const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
    OnePageServer server(bench_page(calls));

    // The client's table form: 118 keys of three grants each, the call's key among them.
    acl::GrantMap allowed;
    // operator[] creates the key with an empty grant list: 117 fillers plus ping makes 118 keys.
    for (int i = 0; i < 117; ++i) allowed["plugin:filler|command_" + std::to_string(i)];
    allowed["ping"];
    // Every key gets two grants, one per origin pattern, each limited to the window labelled main.
    for (auto& [key, grants] : allowed) {
        for (const char* origin : {"https://app.example.com/*", "http://127.0.0.1\\:*/*"}) {
            acl::CommandGrant grant;
            grant.caller = acl::RemotePage{acl::compile_origin_pattern(origin).value()};
            grant.window_patterns.push_back(acl::compile_label_pattern("main").value());
            grants.push_back(std::move(grant));
        }
    }
    ApplicationDescription description;
    description.config.identifier = "dev.shell.bridge-bench";
    description.access_table = acl::new_access_table({}, std::move(allowed), {}, {}, {}, false);
    description.global_page_scripts = {core_bridge_script(), notification_bridge_script()};
    AppBuilder builder;
    // Returning false leaves other commands unhandled; ping resolves with null so the reply
    // carries no payload work.
    builder.set_command_handler([](CommandInvocation& call) {
        if (call.command() != "ping") return false;
        call.resolve(nullptr);
        return true;
    });
    auto built = build_app_core(std::move(builder), std::move(description), gtk::make_backend());
    if (!built) {
        std::fprintf(stderr, "cannot start: %s\n", built.error().debug().c_str());
        return 1;
    }
    auto core = built.value();
    Json result;
    // run blocks in the backend's loop and returns only after the hook calls quit().
    core->backend().run([&] {
        auto window =
            build_window(new_window_builder(AppHandle(core), "main",
                                            ovra::url::parse_url(server.origin() + "/").value())
                             .set_navigation_hook([&](const ovra::url::Url& u) {
                                 // Every navigation but /report proceeds. For /report the query is
                                 // parsed without exceptions (the false argument), so bad text
                                 // leaves result not an object, and returning false cancels the
                                 // navigation.
                                 if (u.serialize_path() != "/report") return true;
                                 result =
                                     Json::parse(ovra::url::percent_decode(u.query.value_or("")),
                                                 nullptr, false);
                                 core->backend().quit();
                                 return false;
                             }));
        if (!window) std::exit(1);
        // A bare handler in the page's own world, on the same web view.
        auto* view = WEBKIT_WEB_VIEW(gtk_window_get_child(
            static_cast<gtk::GtkBackend&>(core->backend()).find_window("main")));
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
        // The signal is connected before the handler is registered, so no bareEcho message arrives
        // unhandled.
        g_signal_connect(content, "script-message-with-reply-received::bareEcho",
                         G_CALLBACK(on_bare_message), nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bareEcho",
                                                                               nullptr);
    });
    // result stays empty when the loop ended without a report.
    if (!result.is_object()) {
        std::fprintf(stderr, "the page reported nothing\n");
        return 1;
    }
    const double bridge = result["bridge_us"].get<double>();
    const double bare = result["bare_us"].get<double>();
    // A ratio above 1 is the bridge's cost over the bare reply.
    std::printf(
        "calls: %d each\nbridge call through the access test: %.1f us\n"
        "bare script-message reply:           %.1f us\nratio: %.2f\n",
        calls, bridge, bare, bridge / bare);
    // _Exit does not flush stdio, so the output is flushed first.
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, so the detached server thread and the GTK
    // objects are never torn down.
    std::_Exit(0);
}
