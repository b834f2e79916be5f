' 1,000,000 inserts into Scripting.Dictionary, then 1,000,000 lookups.
Const N = 1000000
Dim d, i, total
Set d = CreateObject("Scripting.Dictionary")
For i = 0 To N - 1
    d.Add "k" & i, i
Next
total = 0
For i = 0 To N - 1
    total = total + d("k" & i)
Next
WScript.Echo d.Count, total
