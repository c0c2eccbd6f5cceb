// An empty translation unit: keeps a library or the test support non-empty.
