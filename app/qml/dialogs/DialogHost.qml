import QtQuick
import Contratos

// Shows one popup per entry of the MessageBox dialog stack, in stack order.
Item {
    id: host
    objectName: "dialogHost"

    property var dialogs: ({})

    Component {
        id: errorComponent
        ErrorDialog {}
    }
    Component {
        id: progressComponent
        ProgressDialog {}
    }

    Connections {
        target: MessageBox
        function onOpened(id, kind, title, text) {
            const component = kind === MessageBox.ErrorBox ? errorComponent : progressComponent
            const dialog = component.createObject(host, { dialogId: id, title: title, text: text })
            host.dialogs[id] = dialog
            dialog.open()
        }
        function onClosed(id) {
            const dialog = host.dialogs[id]
            if (!dialog)
                return
            delete host.dialogs[id]
            dialog.closedByStack = true
            dialog.close()
            dialog.destroy()
        }
    }
}
