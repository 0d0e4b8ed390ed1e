// Event delivery to the page: events wait in the backlog until the main loop
// takes them as one batch and hands it to every web view in one script call.
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {
namespace {

// Producers other than the main loop may wait for room; the main loop itself
// must never wait for itself.
bool may_wait() { return g_main_context_is_owner(g_main_context_default()) == FALSE; }

// The batch text as a GVariant string without copying it: the variant owns
// the text from here on. It is trusted as valid UTF-8 without another pass:
// sidecar lines are decoded lossily and every other payload is written by
// the JSON writer, which replaces invalid bytes.
GVariant* take_as_variant(std::string&& text) {
  auto* owned = new std::string(std::move(text));
  // The terminating NUL belongs to a serialised GVariant string.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size() + 1,
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return value;
}

}  // namespace

Status EventQueue::push(std::string_view event, const Json& payload) {
  if (backlog_.push_json(event, payload, may_wait())) schedule_flush();
  return success();
}

Status EventQueue::push_strings(std::string_view event, std::vector<std::string>&& texts) {
  if (backlog_.push_strings(event, std::move(texts), may_wait())) schedule_flush();
  return success();
}

void EventQueue::schedule_flush() { g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::flush_cb, this, nullptr); }

gboolean EventQueue::flush_cb(gpointer data) {
  static_cast<EventQueue*>(data)->flush();
  return G_SOURCE_REMOVE;
}

std::uint64_t EventQueue::emitted() { return backlog_.emitted(); }

void EventQueue::after_delivered(std::uint64_t mark, std::function<void()> action) {
  if (delivered_ < mark) {
    held_.emplace_back(mark, std::move(action));
    return;
  }
  action();
}

void EventQueue::run_delivered_actions() {
  std::vector<std::function<void()>> ready;
  while (!held_.empty() && held_.front().first <= delivered_) {
    ready.push_back(std::move(held_.front().second));
    held_.pop_front();
  }
  for (auto& action : ready) action();
}

void EventQueue::flush() {
  EventBacklog::Batch batch = backlog_.take();
  if (batch.events == 0) {
    // Nothing was held: the backlog is idle again.
    if (in_flight_.empty()) delivered_ = batch.end_mark;
    run_delivered_actions();
    return;
  }
  if (shell_.windows().empty()) {
    // Nobody to deliver to: delivered at once.
    delivered_ = batch.end_mark;
    if (backlog_.delivered()) schedule_flush();
    return run_delivered_actions();
  }

  in_flight_.push_back({batch.end_mark, static_cast<int>(shell_.windows().size()), {}, {}, 0});
  if (batch.text.size() > kPieceBytes) {
    InFlight& sent = in_flight_.back();
    sent.piece_ends = utf8_piece_ends(batch.text, kPieceBytes);
    sent.long_text = std::move(batch.text);
    send_next_piece(sent);
  } else {
    // The batch travels as an argument of one constant function body, so
    // the page compiles the delivery once instead of a new script per batch.
    static constexpr std::string_view kDeliver =
        "if (window.__QVL__) window.__QVL__.dispatch(JSON.parse(batch));";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch", take_as_variant(std::move(batch.text)));
    GVariant* packed = g_variant_ref_sink(g_variant_builder_end(&arguments));
    for (const auto& window : shell_.windows()) {
      webkit_web_view_call_async_javascript_function(window->web_view(), kDeliver.data(),
                                                     static_cast<gssize>(kDeliver.size()), packed, nullptr, nullptr,
                                                     nullptr, &EventQueue::evaluated_cb,
                                                     new CallDone{this, batch.end_mark});
    }
    g_variant_unref(packed);
  }
  // Below the limit, the next batch may follow at once: the page works on
  // this one while the next is prepared and handed over.
  if (ready_for_more() && backlog_.delivered()) schedule_flush();
}

void EventQueue::send_next_piece(InFlight& batch) {
  static constexpr std::string_view kReceive =
      "if (window.__QVL__) window.__QVL__.receivePiece(piece, index, count);";
  const std::size_t index = batch.next_piece++;
  const std::size_t from = index == 0 ? 0 : batch.piece_ends[index - 1];
  // A GVariant string carries its NUL, so a piece is copied out; it lives
  // only until this call has been handed over.
  const std::string_view piece = std::string_view(batch.long_text).substr(from, batch.piece_ends[index] - from);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "piece", take_as_variant(std::string(piece)));
  g_variant_builder_add(&arguments, "{sv}", "index", g_variant_new_int32(static_cast<gint32>(index)));
  g_variant_builder_add(&arguments, "{sv}", "count", g_variant_new_int32(static_cast<gint32>(batch.piece_ends.size())));
  GVariant* packed = g_variant_ref_sink(g_variant_builder_end(&arguments));
  // The last piece is out: the text is no longer needed while the page joins.
  if (batch.next_piece == batch.piece_ends.size()) std::string().swap(batch.long_text);
  batch.calls_left = static_cast<int>(shell_.windows().size());
  for (const auto& window : shell_.windows()) {
    webkit_web_view_call_async_javascript_function(window->web_view(), kReceive.data(),
                                                   static_cast<gssize>(kReceive.size()), packed, nullptr, nullptr,
                                                   nullptr, &EventQueue::evaluated_cb, new CallDone{this, batch.end_mark});
  }
  g_variant_unref(packed);
}

void EventQueue::evaluated_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallDone> done(static_cast<CallDone*>(data));
  // A failed delivery (no page loaded yet, say) loses that batch, like an
  // event nobody listens to.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                               nullptr)) {
    g_object_unref(value);
  }
  EventQueue& queue = *done->queue;
  const bool was_ready = queue.ready_for_more();
  for (InFlight& batch : queue.in_flight_) {
    if (batch.end_mark != done->end_mark) continue;
    // Every web view has this piece: the next one follows, unless there is
    // no web view left to take it.
    if (--batch.calls_left <= 0 && batch.next_piece < batch.piece_ends.size()) {
      if (queue.shell_.windows().empty()) {
        batch.next_piece = batch.piece_ends.size();
        std::string().swap(batch.long_text);
      } else {
        queue.send_next_piece(batch);
      }
    }
    break;
  }
  queue.batch_settled(was_ready);
}

bool EventQueue::ready_for_more() const {
  if (in_flight_.size() >= kMaxBatchesInFlight) return false;
  // Nothing may overtake a batch whose pieces are still to be sent.
  for (const InFlight& batch : in_flight_) {
    if (batch.next_piece < batch.piece_ends.size()) return false;
  }
  return true;
}

void EventQueue::batch_settled(bool was_ready) {
  // Batches count as delivered in the order they were sent.
  while (!in_flight_.empty() && in_flight_.front().calls_left <= 0) {
    delivered_ = in_flight_.front().end_mark;
    in_flight_.pop_front();
  }
  // A consumer that could not take more before takes again now; otherwise
  // it is idle or a flush is already on its way.
  if (!was_ready && ready_for_more() && backlog_.delivered()) schedule_flush();
  run_delivered_actions();
}

}  // namespace qvl::shell::gtk
