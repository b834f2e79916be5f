#!/usr/bin/env tarnix
WScript.Echo "runs"
x = 1 / 0
