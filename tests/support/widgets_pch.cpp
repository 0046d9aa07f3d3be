// Nothing: the target exists to build the widget tests' precompiled header.
