#pragma once
// The reply to one call of a page. Whichever thread answers, the answer is
// handed to the page on the GTK thread; only the first answer counts; an
// answer for a view that has gone meanwhile is dropped; a call whose reply
// function is dropped unanswered still gets a rejection.
//
// The page receives a value's JSON text, which the bridge script parses; a
// file reply (a binary value holding the address of the file's bytes, see
// file_replies.h) reaches it as {file: address} instead, which the script
// fetches. No command's value is binary: JSON text cannot make one.

#include <webkit2/webkit2.h>

#include "commands/dispatcher.h"

namespace vantrel::shell {

// The rejection of a call that nothing answered.
inline constexpr const char* kNoReplyText = "command ended without a reply";

// Call on the GTK thread, inside the message handler.
commands::ReplyFn reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view);

}  // namespace vantrel::shell
