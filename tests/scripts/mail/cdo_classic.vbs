' A page's mail code as classic sites write it.
Const cdoSendUsingPort = 2
Dim port, attachment, objMessage, objConfig, Flds, part
port = CLng(WScript.Arguments(0))
attachment = WScript.Arguments(1)

Set objConfig = CreateObject("CDO.Configuration")
Set Flds = objConfig.Fields
Flds("http://schemas.microsoft.com/cdo/configuration/sendusing") = cdoSendUsingPort
Flds.Item("http://schemas.microsoft.com/cdo/configuration/smtpserver") = "127.0.0.1"
Flds.Item("http://schemas.microsoft.com/cdo/configuration/smtpserverport") = port
Flds.Item("http://schemas.microsoft.com/cdo/configuration/smtpconnectiontimeout") = 10
Flds.Update

Set objMessage = CreateObject("CDO.Message")
Set objMessage.Configuration = objConfig
objMessage.From = """Zoë Sender"" <zoe@sender.test>"
objMessage.To = "Carol <carol@receiver.test>; dave@receiver.test"
objMessage.Bcc = "erin@receiver.test"
objMessage.Subject = "Grüße aus Köln – ünïcödé"
objMessage.TextBody = "Hallo Carol," & vbCrLf & ".a dot line" & vbCrLf & "Grüße"
objMessage.HTMLBody = "<p>Hallo <b>Carol</b></p>"
objMessage.BodyPart.Charset = "utf-8"
Set part = objMessage.AddAttachment(attachment)
WScript.Echo part.ContentMediaType
objMessage.Fields("urn:schemas:mailheader:X-Mailer") = "classic page"
objMessage.Fields.Update
objMessage.Send

' A missing server name is the classic error.
Dim bad
Set bad = CreateObject("CDO.Message")
bad.From = "a@sender.test"
bad.To = "b@receiver.test"
On Error Resume Next
bad.Send
WScript.Echo Hex(Err.Number) & " " & Err.Description
Err.Clear
bad.Configuration.Fields("http://schemas.microsoft.com/cdo/configuration/smtpserver") = "127.0.0.1"
bad.Configuration.Fields("http://schemas.microsoft.com/cdo/configuration/smtpserverport") = port
bad.Subject = "two" & vbCrLf & "Bcc: mallory@evil.test"
bad.Send
WScript.Echo Hex(Err.Number)
WScript.Echo "cdo done"
