/*
 * Puts each script dialog WebKit announces on screen as a GTK message dialog and carries the
 * user's answer back. The signal handler builds the window and returns at once, leaving a
 * heap-allocated Question as the data of the window's response signal. When the user responds,
 * that record supplies the WebKit dialog to answer, and the record is freed along with the window.
 */
#include "platform/linux/shell/GtkScriptDialogs.h"

#include <string>

namespace norvane {
namespace {

// What one dialog on screen holds on to until the user answers.
struct Question {
    WebKitScriptDialog* dialog;  // a reference of our own
    GtkWidget* entry = nullptr;  // prompts only
};

const char* applicationName() {
    const char* name = g_get_application_name();
    return name && *name ? name : "Norvane";
}

// Anything but the OK button counts as no: Cancel, and also the delete-event response that GTK
// sends for Escape and the close button. An alert has no result to store and is only closed.
void answered(GtkDialog* window, gint response, gpointer data) {
    auto* question = static_cast<Question*>(data);
    const bool yes = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(question->dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(question->dialog, yes);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Cancelled leaves the text unset: the page's prompt() gets null.
            if (yes) webkit_script_dialog_prompt_set_text(question->dialog, gtk_entry_get_text(GTK_ENTRY(question->entry)));
            break;
    }
    // The result has to be stored before this call, because closing is what lets the page go on
    // with the answer. The unref then gives back the reference taken in show.
    webkit_script_dialog_close(question->dialog);
    webkit_script_dialog_unref(question->dialog);
    delete question;
    // Comes last, since the entry whose text is read above is a child of this window and goes with
    // it.
    gtk_widget_destroy(GTK_WIDGET(window));
}

gboolean show(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // gtk_widget_get_toplevel returns the topmost ancestor even if that is no window, so a view
    // not yet placed in one gets a dialog without a parent.
    GtkWindow* parent = gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    const char* message = leaving ? "Leave this page? Changes you made may not be saved."
                                  : webkit_script_dialog_get_message(dialog);
    // The message goes in as an argument to "%s", so a page text such as "100% sure" is shown as
    // it stands and not read as a format.
    GtkWidget* window = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", message ? message : "");
    gtk_window_set_title(GTK_WINDOW(window), applicationName());
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(GTK_DIALOG(window), leaving ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window), leaving ? "_Leave" : "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);

    // Holding a reference is how WebKit is told that the answer comes later, after this handler
    // has returned.
    auto* question = new Question{webkit_script_dialog_ref(dialog)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        question->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(question->entry), webkit_script_dialog_prompt_get_default_text(dialog));
        // Return in the field answers OK, as in the dialog.
        gtk_entry_set_activates_default(GTK_ENTRY(question->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(window));
        gtk_container_add(GTK_CONTAINER(area), question->entry);
        // Presenting the window does not show children added by hand, so the entry needs its own
        // show.
        gtk_widget_show(question->entry);
        gtk_widget_grab_focus(question->entry);
    }
    // Escape and the window's close button answer "cancel" (no, or null).
    g_signal_connect(window, "response", G_CALLBACK(answered), question);
    gtk_window_present(GTK_WINDOW(window));
    return TRUE;  // handled: WebKit shows nothing of its own
}

}  // namespace

gulong answerScriptDialogs(WebKitWebView* view) { return g_signal_connect(view, "script-dialog", G_CALLBACK(show), nullptr); }

}  // namespace norvane
