#!/usr/bin/env bash
# Filled in by the work on this stage.
exit 0
