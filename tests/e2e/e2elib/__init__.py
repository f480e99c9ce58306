"""The end-to-end tests' harness: checks, the X display and Wine."""
