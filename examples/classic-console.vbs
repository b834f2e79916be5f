#!/usr/bin/env tarnix
' Counts the words of text files (or of standard input) and lists the most
' frequent ones: a classic console script that runs unchanged.
'
'   tarnix classic-console.vbs [/top:N] [/min:LENGTH] [file ...]
'   cat notes.txt | tarnix classic-console.vbs /top:5
Option Explicit

Dim args, top, minLength, counts, shell, i, j, best, words, w, reader
Set args = WScript.Arguments
top = 10
If args.Named.Exists("top") Then top = CInt(args.Named("top"))
minLength = 1
If args.Named.Exists("min") Then minLength = CInt(args.Named("min"))

Set counts = CreateObject("Scripting.Dictionary")
counts.CompareMode = vbTextCompare   ' "The" and "the" are one word

Sub CountText(text)
    Dim re, m
    Set re = New RegExp
    re.Pattern = "[A-Za-z']+"
    re.Global = True
    For Each m In re.Execute(text)
        If Len(m.Value) >= minLength Then counts(m.Value) = counts(m.Value) + 1
    Next
End Sub

If args.Unnamed.Count = 0 Then
    If Not WScript.StdIn.AtEndOfStream Then CountText WScript.StdIn.ReadAll
Else
    Set shell = CreateObject("WScript.Shell")
    For i = 0 To args.Unnamed.Count - 1
        ' Each file is read by a program of the system, started without a shell.
        Set reader = shell.Exec("cat """ & args.Unnamed(i) & """")
        If Not reader.StdOut.AtEndOfStream Then CountText reader.StdOut.ReadAll
        If Not reader.StdErr.AtEndOfStream Then WScript.StdErr.Write reader.StdErr.ReadAll
    Next
End If

' Sort the words by count (a simple selection of the largest, top times).
words = counts.Keys
For i = 0 To top - 1
    If i > UBound(words) Then Exit For
    best = i
    For j = i + 1 To UBound(words)
        If counts(words(j)) > counts(words(best)) Then best = j
    Next
    w = words(i) : words(i) = words(best) : words(best) = w
    WScript.Echo Right("     " & counts(words(i)), 6), words(i)
Next
WScript.Echo counts.Count & " different words."
WScript.Quit 0
