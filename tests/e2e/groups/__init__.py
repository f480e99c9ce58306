"""One module per end-to-end group; each holds a mixin of the run."""
