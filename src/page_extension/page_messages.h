#pragma once
// What the shell and its page extension say to each other.

namespace korvelt {

// Asked by the shell once a page has loaded, answered by the extension: without an answer the
// page can get no events.
inline constexpr const char* kPingMessage = "korvelt.ping";
// A batch of event frames (shell/event_frames.h), as a byte string.
inline constexpr const char* kEventsMessage = "korvelt.events";
// The page script's function the extension hands each batch to, as an array buffer. Defined
// before any page script runs, and not writable.
inline constexpr const char* kDeliverFramesFunction = "__korveltDeliverFrames";
// A part of a long list sent ahead of its call's reply: (call id, the part's JSON table as bytes).
inline constexpr const char* kReplyPartMessage = "korvelt.reply-part";
// The page script's function the extension hands each part to: (call id, the part's text).
inline constexpr const char* kReplyPartFunction = "__korveltReplyPart";

}  // namespace korvelt
