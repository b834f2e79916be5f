' A classic script's own variable named like one of the host's items.
Option Explicit
Dim shell, tarnix
Set shell = CreateObject("WScript.Shell")
tarnix = "mine"
WScript.Echo TypeName(shell), tarnix
