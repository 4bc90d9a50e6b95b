# Prints the messages of a Maildir as the end-to-end tests compare them: the headers that matter,
# the subject decoded (RFC 2047), the body decoded from its transfer encoding and charset.
# Python's own mail parser reads them, independent of the server's encoder.
import email.header
import email.utils
import mailbox
import sys

box = mailbox.Maildir(sys.argv[1], create=False)
for key in sorted(box.keys()):  # unique names begin with the time of arrival
    m = box[key]
    for name in ("X-MailFrom", "X-RcptTo", "From", "To", "MIME-Version",
                 "Content-Transfer-Encoding"):
        print(f"{name}: {m[name]}")
    print("Subject: " + str(email.header.make_header(email.header.decode_header(m["Subject"]))))
    print(f"Content-Type: {m.get_content_type()}; charset={m.get_content_charset()}")
    print(f"Has-Date: {m['Date'] is not None and email.utils.parsedate_tz(m['Date']) is not None}")
    print(f"Has-Message-ID: {m['Message-ID'] is not None}")
    print()
    sys.stdout.write(m.get_payload(decode=True).decode(m.get_content_charset()))
    print("\n----")
