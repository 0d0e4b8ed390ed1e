/*
 * Carries one page call's command, arguments, app handle and window label, and holds the responder
 * that answers it. Resolving or rejecting moves the responder out, so only the first answer
 * reaches the page; destruction rejects if neither ran.
 */
#include <utility>

#include "shell/shell.h"

namespace qvl::shell {

Invocation::Invocation(std::string command, Json args, std::shared_ptr<AppHandle> app,
                       std::string window_label, std::unique_ptr<Responder> responder)
    : command_(std::move(command)),
      args_(std::move(args)),
      app_(std::move(app)),
      window_label_(std::move(window_label)),
      responder_(std::move(responder)) {}

Invocation::~Invocation() {
  // Every call is answered exactly once, even by a body that forgot to.
  if (responder_) responder_->reject("command " + command_ + " ended without an answer");
}

void Invocation::resolve(Json value) {
  // Moving out leaves responder_ empty, so a later reject, resolve or the destructor does nothing.
  if (auto responder = std::move(responder_)) responder->resolve(std::move(value));
}

void Invocation::reject(std::string error) {
  if (auto responder = std::move(responder_)) responder->reject(std::move(error));
}

}  // namespace qvl::shell
