// A message dialog without owner window, shown without blocking the loop.
// GtkAlertDialog arrived with GTK 4.10; older GTK 4 has GtkMessageDialog.
#include <memory>
#include <utility>

#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {
namespace {

// Hands the answer over once, whatever way the dialog ends.
struct DialogAnswer {
    std::function<void(bool)> done;
    // The callback is moved out and cleared before it runs, so a second give, including one from
    // inside the callback itself, finds it empty and does nothing.
    void give(bool ok) {
        if (!done) return;
        auto fn = std::move(done);
        done = nullptr;
        fn(ok);
    }
    // An answer that is freed without having been given reports false, for example when the dialog
    // could not be built or its handler is dropped.
    ~DialogAnswer() { give(false); }
};

#if GTK_CHECK_VERSION(4, 10, 0)

void on_chosen(GObject* source, GAsyncResult* result, gpointer data) {
    // This takes back ownership of the answer that show released, and frees it when the callback
    // returns.
    std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
    GError* error = nullptr;
    const int button = gtk_alert_dialog_choose_finish(GTK_ALERT_DIALOG(source), result, &error);
    // This reads the index that show stored on the dialog: 0 when there is only an OK button, 1
    // when Cancel comes first.
    const int ok_button = GPOINTER_TO_INT(g_object_get_data(source, "shell-ok-button"));
    if (error) g_error_free(error);
    // Any error, or a chosen index other than the OK one, gives false.
    answer->give(!error && button == ok_button);
}

void show(const MessageDialogRequest& request, std::unique_ptr<DialogAnswer> answer) {
    GtkAlertDialog* dialog = gtk_alert_dialog_new("%s", request.title.c_str());
    gtk_alert_dialog_set_detail(dialog, request.message.c_str());
    gtk_alert_dialog_set_modal(dialog, FALSE);
    int ok_button = 0;
    // With labels "Cancel" and "OK", the buttons become [Cancel, OK], with cancel index 0 and OK
    // index 1.
    if (request.cancel_label.empty()) {
        const char* buttons[] = {request.ok_label.c_str(), nullptr};
        gtk_alert_dialog_set_buttons(dialog, buttons);
        // An index of -1 means no button stands for cancel, so closing without choosing ends in an
        // error rather than in index 0.
        gtk_alert_dialog_set_cancel_button(dialog, -1);
    } else {
        const char* buttons[] = {request.cancel_label.c_str(), request.ok_label.c_str(), nullptr};
        gtk_alert_dialog_set_buttons(dialog, buttons);
        gtk_alert_dialog_set_cancel_button(dialog, 0);
        ok_button = 1;
    }
    gtk_alert_dialog_set_default_button(dialog, ok_button);
    g_object_set_data(G_OBJECT(dialog), "shell-ok-button", GINT_TO_POINTER(ok_button));
    // Ownership passes to on_chosen through the callback data.
    gtk_alert_dialog_choose(dialog, nullptr, nullptr, on_chosen, answer.release());
    g_object_unref(dialog);
}

#else

// Info, and any value not listed, falls through to GTK_MESSAGE_INFO.
GtkMessageType message_type(DialogKind kind) {
    switch (kind) {
        case DialogKind::Warning:
            return GTK_MESSAGE_WARNING;
        case DialogKind::Error:
            return GTK_MESSAGE_ERROR;
        case DialogKind::Info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
    // Only GTK_RESPONSE_OK gives true. Destroying the window then drops the handler, whose destroy
    // notify deletes the answer.
    static_cast<DialogAnswer*>(data)->give(response == GTK_RESPONSE_OK);
    gtk_window_destroy(GTK_WINDOW(dialog));
}

void show(const MessageDialogRequest& request, std::unique_ptr<DialogAnswer> answer) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(request.kind),
                               GTK_BUTTONS_NONE, "%s", request.title.c_str());
    if (!dialog) return;  // `answer` gives false as it goes
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (!request.cancel_label.empty()) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
    // Enter activates OK.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Esc and the close button end in a response other than OK; a dialog
    // destroyed any other way frees the answer, which then gives false.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), answer.release(),
        [](gpointer data, GClosure*) { delete static_cast<DialogAnswer*>(data); }, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

#endif

}  // namespace

// done runs at most once, with true only when the OK button was chosen.
void show_gtk_message_dialog(const MessageDialogRequest& request, std::function<void(bool)> done) {
    auto answer = std::make_unique<DialogAnswer>();
    answer->done = std::move(done);
    show(request, std::move(answer));
}

}  // namespace ovra::shell::gtk
