// Owned by the web foundation work; filled in there.
#pragma once
