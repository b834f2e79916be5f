// CDO.Message from JScript, with the configuration the message owns.
var port = parseInt(WScript.Arguments(0), 10);
var msg = new ActiveXObject("CDO.Message");
var prefix = "http://schemas.microsoft.com/cdo/configuration/";
msg.Configuration.Fields.Item(prefix + "sendusing").Value = 2;
msg.Configuration.Fields.Item(prefix + "smtpserver").Value = "127.0.0.1";
msg.Configuration.Fields.Item(prefix + "smtpserverport").Value = port;
msg.Configuration.Fields.Update();
msg.From = "js@sender.test";
msg.To = "frank@receiver.test";
msg.Subject = "from JScript";
msg.TextBody = "JScript body";
msg.Send();
WScript.Echo("js done");
