#pragma once
// PageArguments: the page address's query as the desktop program's command
// line. Every `name=value` becomes `--name=value`; the desktop's switches
// (autoplay, visit-cards, stats, explore, accept, link-code, print-account,
// sign-out-others) are on with `name=1` (or a bare `name`)
// and absent with `name=0`. Values are percent-decoded; '+' is a space.
//
// Two names are refused, with the reason in `error`: `headless` and
// `screenshot-dir` have no meaning in a page, and `follow-signing-prefix`
// is a secret the page must never hold (mivo-server signs follows for the
// uid logged in on the page's connection).

#include <string>
#include <vector>

/// `query` with or without its leading '?'. False on a refused or
/// malformed argument.
bool pageArguments(const std::string& query, std::vector<std::string>& args, std::string& error);

/// Percent-decoding; false on a broken escape.
bool percentDecode(const std::string& text, std::string& out);
