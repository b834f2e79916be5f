#include "adovbs.inc"
' The ADO constants of the provided adovbs.inc, in a script that also
' declares some of them itself (one with the same value, one the page
' defined differently for its own use): no "Name redefined", and the
' script's own definitions stand.
Const adCmdText = 1
Const adUseClient = 99
Dim conn, rs, names, values, i, wrong
WScript.Echo "own: " & adCmdText & " " & adUseClient
' A sample of each family against the values the data objects use.
names = Array("adOpenForwardOnly", "adOpenStatic", "adLockOptimistic", "adStateOpen", _
    "adTypeBinary", "adTypeText", "adSaveCreateOverWrite", "adCRLF", "adReadLine", _
    "adVarWChar", "adBigInt", "adExecuteNoRecords", "adParamInput", "adErrObjectClosed", _
    "adErrInvalidArgument", "adModeShareExclusive", "adXactUnspecified", "adSearchBackward", _
    "adPosEOF", "adFldIsNullable", "adAddNew")
values = Array(0, 3, 3, 1, 1, 2, 2, -1, -2, 202, 20, 128, 1, 3704, 3001, 12, -1, -1, -3, 32, 16778240)
wrong = 0
For i = 0 To UBound(names)
    If Eval(names(i)) <> values(i) Then WScript.Echo "wrong: " & names(i) & " = " & Eval(names(i)) : wrong = wrong + 1
Next
WScript.Echo "checked " & UBound(names) + 1 & " wrong " & wrong
Function StateName(state)
    If state = adStateOpen Then StateName = "open" Else StateName = "closed"
End Function
Set conn = CreateObject("ADODB.Connection.6.0")
conn.Open "Provider=SQLite;Data Source=\c.db"
conn.Execute "create table t(a integer)", , adCmdText + adExecuteNoRecords
Set rs = CreateObject("ADODB.Recordset")
rs.Open "select * from t", conn, adOpenStatic, adLockOptimistic, adCmdText
rs.AddNew
rs("a") = 5
rs.Update
WScript.Echo "recordset " & StateName(rs.State) & " count " & rs.RecordCount
rs.Close
WScript.Echo "recordset " & StateName(rs.State)
