#pragma once
// ai_docs_search: the documentation pages below the resources' docs/ folder that hold
// the words of `query`, best first, at most `limit` (10 when absent). Runs on a worker,
// reading the folder afresh.

namespace korvelt {
class Dispatcher;
void register_ai_docs_commands(Dispatcher& dispatcher);
}  // namespace korvelt
